#include "core/release_keys.h"

#include <algorithm>
#include <string>

namespace vexa {
namespace {

// SEQUENCE { SEQUENCE { OID id-ecPublicKey, OID prime256v1 }, BIT STRING (no unused bits) holding
// 0x04 (uncompressed) x y }: everything of a P-256 SubjectPublicKeyInfo but the point itself.
constexpr std::array<uint8_t, 27> P256KeyInfoPrefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
constexpr size_t P256KeyInfoBytes = P256KeyInfoPrefix.size() + 64;

// The value of one base64 character, or -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict base64: groups of four characters, "=" only as the padding of the last group, and the
// bits that padding leaves over all zero, so that every byte string has exactly one text.
std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  uint32_t bits = 0;
  int bitCount = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const int value = Base64Value(text[i]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
    }
  }
  if ((bits & ((1u << bitCount) - 1)) != 0) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<ReleaseKey> ParseReleaseKey(std::string_view base64) {
  const std::optional<std::string> info = DecodeBase64(base64);
  if (!info || info->size() != P256KeyInfoBytes) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(info->data());
  if (!std::equal(P256KeyInfoPrefix.begin(), P256KeyInfoPrefix.end(), bytes)) return std::nullopt;
  ReleaseKey key;
  const uint8_t* point = bytes + P256KeyInfoPrefix.size();
  std::copy(point, point + 32, key.x.begin());
  std::copy(point + 32, point + 64, key.y.begin());
  return key;
}

std::optional<std::vector<ReleaseKey>> ParseReleaseKeyList(std::string_view text) {
  std::vector<ReleaseKey> keys;
  if (text.empty()) return keys;
  for (;;) {
    const size_t separator = text.find(';');
    const std::optional<ReleaseKey> key = ParseReleaseKey(text.substr(0, separator));
    if (!key || keys.size() == MaxReleaseKeys) return std::nullopt;
    keys.push_back(*key);
    if (separator == std::string_view::npos) return keys;
    text.remove_prefix(separator + 1);
  }
}

}  // namespace vexa
