#include "core/signature_der.h"

#include <algorithm>

namespace vexa {
namespace {

constexpr uint8_t SequenceTag = 0x30;
constexpr uint8_t IntegerTag = 0x02;
// Lengths from 0x80 on announce the long form, which DER allows only for 128 bytes or more;
// nothing in a P-256 signature is that long.
constexpr size_t LongFormLength = 0x80;

uint8_t ByteAt(std::string_view bytes, size_t index) { return static_cast<uint8_t>(bytes[index]); }

// Reads one INTEGER at offset into a 32-byte big-endian slot; false when it breaks a rule.
bool ReadNumber(std::string_view der, size_t& offset, uint8_t* slot) {
  if (der.size() - offset < 2 || ByteAt(der, offset) != IntegerTag) return false;
  const size_t length = ByteAt(der, offset + 1);
  offset += 2;
  if (length == 0 || length >= LongFormLength || length > der.size() - offset) return false;
  std::string_view value = der.substr(offset, length);
  offset += length;

  if (ByteAt(value, 0) & 0x80) return false;  // negative
  if (ByteAt(value, 0) == 0) {
    // A leading zero is there only to keep a number with its top bit set positive; alone it is 0.
    if (value.size() == 1 || (ByteAt(value, 1) & 0x80) == 0) return false;
    value.remove_prefix(1);
  }
  if (value.size() > EcdsaP256NumberBytes) return false;
  std::fill(slot, slot + EcdsaP256NumberBytes, uint8_t{0});
  std::copy(value.begin(), value.end(), reinterpret_cast<char*>(slot + EcdsaP256NumberBytes - value.size()));
  return true;
}

void AppendNumber(std::string& der, const uint8_t* number) {
  const uint8_t* first = std::find_if(number, number + EcdsaP256NumberBytes - 1, [](uint8_t b) { return b != 0; });
  const bool needsZero = (*first & 0x80) != 0;
  const size_t length = static_cast<size_t>(number + EcdsaP256NumberBytes - first) + (needsZero ? 1 : 0);
  der.push_back(static_cast<char>(IntegerTag));
  der.push_back(static_cast<char>(length));
  if (needsZero) der.push_back('\0');
  der.append(reinterpret_cast<const char*>(first), reinterpret_cast<const char*>(number + EcdsaP256NumberBytes));
}

}  // namespace

std::optional<EcdsaSignature> ParseSignatureDer(std::string_view der) {
  if (der.size() < 2 || ByteAt(der, 0) != SequenceTag) return std::nullopt;
  const size_t length = ByteAt(der, 1);
  if (length >= LongFormLength || length != der.size() - 2) return std::nullopt;
  EcdsaSignature signature{};
  size_t offset = 2;
  if (!ReadNumber(der, offset, signature.data())) return std::nullopt;
  if (!ReadNumber(der, offset, signature.data() + EcdsaP256NumberBytes)) return std::nullopt;
  if (offset != der.size()) return std::nullopt;
  return signature;
}

std::string EncodeSignatureDer(const EcdsaSignature& signature) {
  std::string numbers;
  AppendNumber(numbers, signature.data());
  AppendNumber(numbers, signature.data() + EcdsaP256NumberBytes);
  std::string der;
  der.push_back(static_cast<char>(SequenceTag));
  der.push_back(static_cast<char>(numbers.size()));
  return der + numbers;
}

}  // namespace vexa
