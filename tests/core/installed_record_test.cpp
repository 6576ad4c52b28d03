// The installation record's text: the size limit, then the release list's own rules.
#include "core/installed_record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/release_test_util.h"
#include "tests/support/error_text.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::InvalidRecordText;
using test::ValidReleaseDocument;

constexpr char TooLarge[] = "The local installation record is invalid.";

// Spaces after a JSON document are still valid JSON, so the text grows without changing its
// meaning. The size must not be below the document's own length, or the unsigned subtraction wraps
// to a huge count.
std::string PaddedTo(size_t size) {
  const std::string document = ValidReleaseDocument().dump();
  return document + std::string(size - document.size(), ' ');
}

TEST(ParseInstalledRecord, ReadsARecordOfExactlyTheLimit) {
  const std::string text = PaddedTo(MaxInstalledRecordBytes);
  // Pins the limit itself to 8 * 1024 * 1024 bytes, so that changing the constant is noticed here.
  ASSERT_EQ(text.size(), 8388608u);
  const Release release = ParseInstalledRecord(text);
  EXPECT_EQ(release.version, L"1.0.0");
  EXPECT_EQ(release.entries.size(), 10u);
  EXPECT_EQ(release.totalBytes, 10u);
}

TEST(ParseInstalledRecord, RefusesEachKindOfBadRecordWithItsMessage) {
  nlohmann::json otherProduct = ValidReleaseDocument();
  otherProduct["product"] = "other";
  nlohmann::json missingRequired = ValidReleaseDocument();
  // Drops the first listed file; the document stays well-formed and fails only on the release's
  // own rules.
  missingRequired["files"].erase(0);
  const std::string valid = ValidReleaseDocument().dump();
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  // The closing valid case shows that the base text passes, so the refusals come from what each
  // row changes. Cutting one character removes the final brace, and the array row shows that the
  // top level must be the object itself. The UTF-8 row is split into three literals because a raw
  // string would keep \xff as four plain characters.
  const Case cases[] = {
      // The limit is checked before anything is parsed: even padding alone is too much.
      {"one byte over the limit", PaddedTo(MaxInstalledRecordBytes + 1), TooLarge},
      {"over the limit and not JSON", std::string(MaxInstalledRecordBytes + 1, '{'), TooLarge},
      {"empty", "", InvalidRecordText},
      {"cut short", valid.substr(0, valid.size() - 1), InvalidRecordText},
      {"a comment", "// old\n" + valid, InvalidRecordText},
      {"trailing text", valid + "x", InvalidRecordText},
      {"invalid UTF-8 in a string", R"({"schema":2,"product":"vexa","version":"1.0)" "\xff" R"("})", InvalidRecordText},
      {"an array", "[" + valid + "]", InvalidRecordText},
      {"another product", otherProduct.dump(), "This release list is not for Starfold Ascend."},
      {"missing required file", missingRequired.dump(), "The release is missing required game files."},
      {"valid", valid, test::NoError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ParseInstalledRecord(c.text); }), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vexa
