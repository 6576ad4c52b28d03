/*
 * Checks the DER parser and encoder for ECDSA signatures against each other. A table of hex
 * encodings goes through ParseSignatureDer, and each accepted one must give the expected
 * fixed-width r and s and return to the same bytes through EncodeSignatureDer. Signatures written
 * by OpenSSL make the same round trip, and a signature cut short at any point must be refused.
 */
#include "core/signature_der.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/openssl_signatures.h"

namespace vexa {
namespace {

using test::FromHex;
using test::ToHex;

// One hexByte is two digits, so count is a number of bytes: Repeat("11", 32) gives 64 digits.
std::string Repeat(const char* hexByte, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += hexByte;
  return text;
}

std::string AsHex(const EcdsaSignature& signature) {
  return ToHex(std::string(reinterpret_cast<const char*>(signature.data()), signature.size()));
}

// The top bits of 0x11 and 0x22 are clear, so neither number needs a sign byte. Each takes 2 + 32
// bytes, and 34 + 34 = 68 = 0x44 is the sequence length used with them.
const std::string R32 = Repeat("11", 32), S32 = Repeat("22", 32);
const std::string Pad1 = "00";

// An empty expected text can stand for a refusal because an accepted signature always gives 128
// digits.
struct DerCase {
  const char* name;
  std::string der;       // hex
  std::string expected;  // r || s as 128 hex digits, or empty when refused
};

const std::vector<DerCase>& DerCases() {
  // Lengths are worked out by hand. For "short s with a sign byte", 30 bytes of 0x90 need a 00 in
  // front, so the number has 31 = 0x1f bytes and the sequence 34 + 33 = 67 = 0x43; the result
  // drops the sign byte and pads s with two zero bytes to 32.
  static const std::vector<DerCase> cases = {
      // Accepted, each the only encoding of its numbers.
      {"32 and 32 bytes", "3044" "0220" + R32 + "0220" + S32, R32 + S32},
      {"r with a sign byte", "3045" "022100" + Repeat("80", 32) + "0220" + S32, Repeat("80", 32) + S32},
      {"s with a sign byte", "3045" "0220" + R32 + "022100" + Repeat("ff", 32), R32 + Repeat("ff", 32)},
      {"short r", "3043" "021f" + Repeat("7f", 31) + "0220" + S32, Pad1 + Repeat("7f", 31) + S32},
      {"short s with a sign byte", "3043" "0220" + R32 + "021f00" + Repeat("90", 30),
       R32 + Pad1 + Pad1 + Repeat("90", 30)},
      {"one-byte numbers", "3006" "020101" "02017f", Repeat("00", 31) + "01" + Repeat("00", 31) + "7f"},
      {"one-byte numbers with sign bytes", "3008" "02020080" "020200ff",
       Repeat("00", 31) + "80" + Repeat("00", 31) + "ff"},
      // The sequence.
      {"empty", "", ""},
      {"tag alone", "30", ""},
      {"set instead of sequence", "3106" "020101" "020101", ""},
      {"long-form sequence length", "308106" "020101" "020101", ""},
      {"sequence longer than the bytes", "3007" "020101" "020101", ""},
      {"trailing byte", "3006" "020101" "020101" "00", ""},
      {"truncated", "3006" "020101" "0201", ""},
      {"s missing", "3003" "020101", ""},
      {"third number", "3009" "020101" "020101" "020101", ""},
      // The numbers.
      {"s as an octet string", "3006" "020101" "040101", ""},
      {"empty number", "3005" "0200" "020101", ""},
      {"r is zero", "3006" "020100" "020101", ""},
      {"s is zero", "3006" "020101" "020100", ""},
      {"negative r", "3006" "020180" "020101", ""},
      {"negative s", "3006" "020101" "0201ff", ""},
      {"needless zero byte", "3007" "0202007f" "020101", ""},
      {"two zero bytes", "3008" "02030000ff" "020101", ""},
      {"long-form number length", "3007" "028101" "01" "020101", ""},
      {"number longer than the sequence", "3006" "020501" "020101", ""},
      {"r of 33 bytes", "3045" "0221" + Repeat("01", 33) + "0220" + S32, ""},
      {"r of 33 bytes after a sign byte", "3046" "022200" + Repeat("80", 33) + "0220" + S32, ""},
  };
  return cases;
}

TEST(SignatureDerTest, AcceptsExactlyTheDerOfTwoNumbers) {
  for (const DerCase& c : DerCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<EcdsaSignature> parsed = ParseSignatureDer(FromHex(c.der));
    if (c.expected.empty()) {
      EXPECT_FALSE(parsed.has_value());
      // A refused encoding has no numbers to compare or encode again.
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(AsHex(*parsed), c.expected);
    // What is accepted is the one encoding of its numbers.
    EXPECT_EQ(ToHex(EncodeSignatureDer(*parsed)), c.der);
  }
}

TEST(SignatureDerTest, ReadsWhatOpensslWrites) {
  for (const char* der : {test::SignatureA, test::SignatureAShortR, test::SignatureAShortRSignByte,
                          test::SignatureAShortS, test::SignatureB}) {
    SCOPED_TRACE(der);
    const std::optional<EcdsaSignature> parsed = ParseSignatureDer(FromHex(der));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(ToHex(EncodeSignatureDer(*parsed)), der);
  }
  // A short r is padded on the left, never on the right.
  const std::optional<EcdsaSignature> shortR = ParseSignatureDer(FromHex(test::SignatureAShortR));
  ASSERT_TRUE(shortR.has_value());
  // The first 64 digits are r. Its DER form held 31 bytes starting with 1d; padding on the right
  // would give 1d31... with 00 at the end.
  EXPECT_EQ(AsHex(*shortR).substr(0, 64), "001d31e35747b9987538725652b4bb40b93f9f7a85a1deb263ec2f380a346cdc");
}

TEST(SignatureDerTest, EveryStrictPrefixOfASignatureIsRefused) {
  const std::string der = FromHex(test::SignatureA);
  // Starts at zero bytes and stops one short of the whole signature, which is the only length that
  // parses.
  for (size_t length = 0; length < der.size(); ++length) {
    EXPECT_FALSE(ParseSignatureDer(der.substr(0, length)).has_value()) << length << " bytes";
  }
}

}  // namespace
}  // namespace vexa
