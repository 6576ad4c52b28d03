// The two forms of an ECDSA P-256 signature: the DER ECDSA-Sig-Value that signing tools write
// (`openssl dgst -sha256 -sign key.pem`: SEQUENCE { r INTEGER, s INTEGER }) and the fixed-width
// r || s that the platform's verifier takes. Pure byte rules; no platform calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa {

inline constexpr size_t EcdsaP256NumberBytes = 32;

// r then s, each a big-endian number left-padded with zeros to 32 bytes.
using EcdsaSignature = std::array<uint8_t, 2 * EcdsaP256NumberBytes>;

// Accepts exactly the DER of a signature and nothing else: a SEQUENCE with a short-form length
// that covers the rest of the bytes, holding two INTEGERs with short-form lengths, each positive,
// non-zero, minimally encoded (a leading zero byte only before a byte with its top bit set) and
// at most 32 bytes long without that zero byte. None for any other input.
std::optional<EcdsaSignature> ParseSignatureDer(std::string_view der);

// The DER of a signature whose two numbers are non-zero: the one byte string ParseSignatureDer
// accepts for it.
std::string EncodeSignatureDer(const EcdsaSignature& signature);

}  // namespace vexa
