// Launcher version texts: three parts of one to three digits, compared as numbers.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "selfupdate/launcher_version.h"

namespace vexa {
namespace {

using Version = std::array<uint32_t, 3>;

// Leading zeros change nothing: 01.002.3 gives 1, 2 and 3. Both ends of the range, 0 and 999, are
// covered.
TEST(ParseLauncherVersion, ReadsEachPartAsADecimalNumber) {
  const struct {
    const char* text;
    Version expected;
  } cases[] = {
      {"1.1.1", {1, 1, 1}},
      {"01.002.3", {1, 2, 3}},
      {"0.0.0", {0, 0, 0}},
      {"999.999.999", {999, 999, 999}},
      {"1.01.2", {1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseLauncherVersion(c.text), c.expected);
  }
}

TEST(ParseLauncherVersion, RefusesEveryOtherShape) {
  // The last entry is built with an explicit length of 6 so that its final null character is part
  // of the text; a parser that stopped at the null would see a valid 1.2.3.
  const std::string invalid[] = {
      "",        "1.2",     "1.2.3.4", "1.2.3 ",  " 1.2.3", "1000.0.0", "1.0.1000", "+1.0.0", "-1.0.0",
      "1..2",    "1.2.",    ".1.2",    "1.2.a",   "a.b.c",  "1,2,3",    "1.2.3.",   "1.2.0x1",
      std::string("1.2.3\0", 6),
  };
  for (const std::string& text : invalid) {
    SCOPED_TRACE("\"" + text + "\"");
    try {
      ParseLauncherVersion(text);
      // Records a failure without throwing, so the handler below does not catch it and the loop
      // goes on.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "The launcher version in the release list is invalid.");
    }
  }
}

}  // namespace
}  // namespace vexa
