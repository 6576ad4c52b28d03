// Release-list signatures checked on the platform's provider against signatures that OpenSSL made.
#include "core/release_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/openssl_signatures.h"
#include "tests/core/release_test_util.h"
#include "tests/support/error_text.h"
#include "tests/support/flip_bit.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::FlipBit;
using test::FromHex;
using test::OpensslMessage;

using test::Valid;
// The refusals in this file expect this one text, so the message does not tell which part of the
// check failed.
constexpr char NotValid[] = "The release list signature is not valid.";

const ReleaseKey ParsedKeyA = *ParseReleaseKey(test::KeyA);
const ReleaseKey ParsedKeyB = *ParseReleaseKey(test::KeyB);

// Takes the signature as hex text and decodes it to bytes first. A call that raises no error
// compares equal to Valid.
std::string Verify(std::string_view message, std::string_view signatureHex, std::vector<ReleaseKey> keys) {
  return ErrorOf([&] { VerifyReleaseSignature(message, FromHex(signatureHex), keys); });
}

// DER drops leading zero bytes of an integer and puts 00 before one whose top bit is set, so r and
// s vary in length. For example, an r that starts with d4 takes 33 bytes, while an s that starts
// with 19 takes 32.
TEST(ReleaseSignatureTest, OpensslSignaturesVerifyWhateverTheLengthsOfRAndS) {
  for (const char* signature : {test::SignatureA, test::SignatureAShortR, test::SignatureAShortRSignByte,
                                test::SignatureAShortS}) {
    EXPECT_EQ(Verify(OpensslMessage, signature, {ParsedKeyA}), Valid) << signature;
  }
}

// One matching key is enough, wherever it stands in the list; a key that does not match must not
// end the search.
TEST(ReleaseSignatureTest, EitherKeyOfThePairVerifiesInEitherOrder) {
  EXPECT_EQ(Verify(OpensslMessage, test::SignatureB, {ParsedKeyA, ParsedKeyB}), Valid);
  EXPECT_EQ(Verify(OpensslMessage, test::SignatureA, {ParsedKeyA, ParsedKeyB}), Valid);
  EXPECT_EQ(Verify(OpensslMessage, test::SignatureA, {ParsedKeyB, ParsedKeyA}), Valid);
}

TEST(ReleaseSignatureTest, AnythingElseIsNotValid) {
  const std::string message = OpensslMessage;
  // Kept as raw bytes, because the cases below flip bits, cut and append at byte positions.
  const std::string signature = FromHex(test::SignatureA);
  const struct {
    const char* name;
    std::string message;
    std::string signature;
    std::vector<ReleaseKey> keys;
  } cases[] = {
      {"another key", message, signature, {ParsedKeyB}},
      {"no key", message, signature, {}},
      {"one bit of the message", FlipBit(message, 3, 0), signature, {ParsedKeyA, ParsedKeyB}},
      {"a byte more in the message", message + " ", signature, {ParsedKeyA}},
      {"the message without its line end", message.substr(0, message.size() - 1), signature, {ParsedKeyA}},
      {"the last bit of s", message, FlipBit(signature, signature.size() - 1, 0), {ParsedKeyA}},
      {"a bit of r", message, FlipBit(signature, 10, 4), {ParsedKeyA}},
      {"r and s swapped", message,
       FromHex("3045022019d1fccc22b2ad591a8c60a024b81c44282ccfca8e2ff525b6375333602ee6dc022100d45b7813a91bdb37e1f6e616fb"
               "bb75d927e2624a073e72765c324072e7c9c701"),
       {ParsedKeyA}},
      {"truncated", message, signature.substr(0, signature.size() - 1), {ParsedKeyA}},
      {"a trailing byte", message, signature + '\0', {ParsedKeyA}},
      {"empty", message, "", {ParsedKeyA}},
      {"raw r and s instead of DER", message,
       FromHex("d45b7813a91bdb37e1f6e616fbbb75d927e2624a073e72765c324072e7c9c70119d1fccc22b2ad591a8c60a024b81c44282ccfca"
               "8e2ff525b6375333602ee6dc"),
       {ParsedKeyA}},
  };
  // Calls the function directly instead of through Verify, which would decode these raw bytes as
  // hex once more.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { VerifyReleaseSignature(c.message, c.signature, c.keys); }), NotValid) << c.name;
  }
}

}  // namespace
}  // namespace vexa
