// The public keys that release lists are signed for: ECDSA P-256 keys, each written as the base64
// text of its DER SubjectPublicKeyInfo (the body of the PEM file that `openssl ec -pubout` writes,
// without its line breaks). A launcher carries one or two of them (the current key and the next),
// separated by ";", in the build setting VEXA_RELEASE_KEYS. Pure text rules; no platform calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vexa {

inline constexpr size_t MaxReleaseKeys = 2;

// The point of an uncompressed P-256 public key: x and y, big-endian, 32 bytes each.
struct ReleaseKey {
  std::array<uint8_t, 32> x{};
  std::array<uint8_t, 32> y{};
  bool operator==(const ReleaseKey&) const = default;
};

// One key text: canonical base64 (padded, no white space, unused bits zero) of exactly the
// 91-byte SubjectPublicKeyInfo of an uncompressed point on the named curve P-256. None otherwise.
std::optional<ReleaseKey> ParseReleaseKey(std::string_view base64);

// The empty text gives no keys; otherwise one or two key texts separated by ";". None when a key
// is malformed, a part is empty or there are more than two.
std::optional<std::vector<ReleaseKey>> ParseReleaseKeyList(std::string_view text);

// The keys this launcher was built with (VEXA_RELEASE_KEYS); empty for a launcher that takes
// release lists unsigned. Raises "The release list signature is not valid." if the built-in text
// is malformed (the build refuses such a setting, so no shipped launcher does).
std::vector<ReleaseKey> BuiltInReleaseKeys();

}  // namespace vexa
