/*
 * Checks how public keys are read from text: one key as the base64 of a P-256 key info, then a
 * list of such texts joined by semicolons. A reading gives the whole result or nothing. The first
 * test ties the two 32-byte coordinates to known values, and the list test uses the single-key
 * parser to build what it expects.
 */
#include "core/release_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/openssl_signatures.h"

namespace vexa {
namespace {

using test::KeyA;
using test::KeyB;

// Passes the size along with the bytes, so a zero byte inside a coordinate does not cut the string
// short.
std::string Hex(const std::array<uint8_t, 32>& bytes) {
  return test::ToHex(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(ReleaseKeysTest, ReadsThePointOfAKeyThatOpensslWrote) {
  const std::optional<ReleaseKey> key = ParseReleaseKey(KeyA);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(Hex(key->x), test::KeyAX);
  EXPECT_EQ(Hex(key->y), test::KeyAY);
}

TEST(ReleaseKeysTest, RefusesEverythingButTheBase64OfAP256KeyInfo) {
  const std::string a = KeyA;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"the PEM file's lines", a.substr(0, 64) + "\n" + a.substr(64)},
      {"the PEM file's first line", "-----BEGIN PUBLIC KEY-----" + a},
      {"a space at the end", a + " "},
      {"padding left out", a.substr(0, a.size() - 2)},
      {"one padding character", a.substr(0, a.size() - 1)},
      {"a character outside base64", a.substr(0, 40) + "*" + a.substr(41)},
      {"URL-safe alphabet", a.substr(0, 40) + "-" + a.substr(41)},
      // "Q" leaves a one bit in what the padding drops: a second text for the same bytes.
      {"bits left over after the last byte", a.substr(0, a.size() - 3) + "R=="},
      {"one more group", a + "AAAA"},
      {"three padding characters", a.substr(0, a.size() - 3) + "==="},
      {"P-384",
       "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEmA530mbtksWo+O4Ri16gmulwMcd1CYZvoM9LMQ22Q2q3J9pFfM//3GMV9GCtiUSaj43LV/zV3BYg4t"
       "fAQoN9Pk18MR/MUHzpmYgzYJ5gSlDrwWnfQKDun+zIZNUU+Gtw"},
      {"secp256k1",
       "MFYwEAYHKoZIzj0CAQYFK4EEAAoDQgAEvVqo46JS86S1C93q6DMi6Z+VAd0udnRsr/agTeFLPJ40x2XIiP1fnVMJfQBPz2Fj9XaIhjiGLxngkt"
       "ze0UiEdA=="},
      {"compressed point", "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgADSx/hU+UxnR3VPraY/JUGUEzdkBXMhwMiYtEJYOmEWD0="},
      {"hybrid point",
       "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAGSx/hU+UxnR3VPraY/JUGUEzdkBXMhwMiYtEJYOmEWD2DsK5Us8KVnKd08RTX9SXHrMtKmtLuGr"
       "DPEcRC//0brQ=="},
      {"Ed25519", "MCowBQYDK2VwAyEAjtSDpCYqNeKM6AJ7KU8/qFQp/vs78cF/RMlfF0WK+Mg="},
  };
  // The padding cases cut or replace the last three characters, so they match their names only
  // with this ending. Q is 16, or 010000, and R is 17, or 010001: both give the same last byte,
  // but R sets one of the four bits that the padding drops.
  ASSERT_EQ(a.substr(a.size() - 3), "Q==");
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseReleaseKey(c.text).has_value()) << c.name;
  }
}

// The empty text is a valid list of no keys, which differs from nullopt, the refusal. Order is
// kept, and a third key is refused even where it repeats the first.
TEST(ReleaseKeysTest, AListHoldsNoKeyOrOneOrTwo) {
  const std::string a = KeyA, b = KeyB;
  const ReleaseKey keyA = *ParseReleaseKey(a), keyB = *ParseReleaseKey(b);
  const struct {
    std::string text;
    std::optional<std::vector<ReleaseKey>> expected;
  } cases[] = {
      {"", std::vector<ReleaseKey>{}},
      {a, std::vector<ReleaseKey>{keyA}},
      {a + ";" + b, std::vector<ReleaseKey>{keyA, keyB}},
      {b + ";" + a, std::vector<ReleaseKey>{keyB, keyA}},
      {a + ";" + b + ";" + a, std::nullopt},
      {a + ";", std::nullopt},
      {";" + a, std::nullopt},
      {a + ";;" + b, std::nullopt},
      {a + "; " + b, std::nullopt},
      {a + "," + b, std::nullopt},
      {";", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseReleaseKeyList(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vexa
