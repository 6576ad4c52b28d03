// The launcher section read on its own, as both builds compile it: the same cases as the offer
// tests, which take the route through StartSelfUpdate. Natively, under the sanitizers, a size
// such as 1e30 would show a conversion that no integer holds.
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/constants.h"
#include "core/errors.h"
#include "core/text.h"
#include "selfupdate/launcher_section.h"
#include "tests/selfupdate/launcher_offer_cases.h"

namespace vexa {
namespace {

using namespace test::offer;

// Turns every outcome into text, an offer, no offer or an error message, so it can be compared
// directly with a case's expected column.
std::string Read(const json& list) {
  try {
    return ReadNewerLauncher(list, LauncherVersion) ? Newer : UpToDate;
  } catch (const std::exception& error) {
    return ToUtf8(DescribeError(error));
  }
}

// The tables are written around 1.1.1: they expect that version to be up to date and 1.1.2 to be
// newer. They hold only while LauncherVersion fits between the two, so changing that constant
// means revising the cases.
TEST(ReadNewerLauncher, DecidesEveryOfferCaseAsTheSelfUpdateDoes) {
  for (const auto& [group, cases] : AllCases()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(group) + ": " + c.name);
      EXPECT_EQ(Read(c.list), c.expected);
    }
  }
}

// The same cases through CheckLauncherSection: its refusal carries the message ReadNewerLauncher
// raises, and an offer only where ReadNewerLauncher makes one.
TEST(CheckLauncherSection, RefusesAsValuesWithTheMessagesReadNewerLauncherRaises) {
  for (const auto& [group, cases] : AllCases()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(group) + ": " + c.name);
      std::string outcome;
      try {
        const LauncherCheck check = CheckLauncherSection(c.list, LauncherVersion);
        // Checked apart from the outcome, because the next line lets a refusal win and would hide
        // an offer returned beside it.
        EXPECT_FALSE(check.offer && check.refusal);
        outcome = check.refusal ? LauncherRuleMessage(check.refusal->rule) : check.offer ? Newer : UpToDate;
      } catch (const std::exception& error) {
        // Errors that are raised rather than returned end up in the same text, so one expected
        // column serves both ways of refusing.
        outcome = ToUtf8(DescribeError(error));
      }
      EXPECT_EQ(outcome, c.expected);
    }
  }
}

// A refusal quotes the offending values as JSON text, so the version 1.2 comes back with its
// quotation marks and the size -1 without any. Values that are not at fault stay empty: size 0
// with a good digest fills only the size, while size -1 with digest "x" fills both. The download
// cases list 1.2.0 because size and digest are judged only for a newer version.
TEST(CheckLauncherSection, TheRefusalNamesTheValuesConcerned) {
  struct Expected {
    const char* name;
    json list;
    LauncherRefusal refusal;
  };
  const std::string digest = Quoted(Digest);
  const Expected cases[] = {
      {"no section", json::parse(R"({"schema":2})"), LauncherRefusal{LauncherRule::MissingSection, "", "", ""}},
      {"two-part version", ListWith(Section("1.2", "10", digest)), LauncherRefusal{LauncherRule::Version, "\"1.2\"", "", ""}},
      {"size 0", ListWith(Section("1.2.0", "0", digest)), LauncherRefusal{LauncherRule::Download, "", "0", ""}},
      {"size 1.5", ListWith(Section("1.2.0", "1.5", digest)), LauncherRefusal{LauncherRule::Download, "", "1.5", ""}},
      {"size too large", ListWith(Section("1.2.0", "134217729", digest)),
       LauncherRefusal{LauncherRule::Download, "", "134217729", ""}},
      {"digest upper case", ListWith(Section("1.2.0", "10", Quoted(std::string(64, 'A')))),
       LauncherRefusal{LauncherRule::Download, "", "", Quoted(std::string(64, 'A'))}},
      {"size and digest", ListWith(Section("1.2.0", "-1", R"("x")")), LauncherRefusal{LauncherRule::Download, "", "-1", R"("x")"}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherCheck check = CheckLauncherSection(c.list, LauncherVersion);
    EXPECT_FALSE(check.offer);
    // Stops here when there is no refusal, since the lines below dereference it.
    ASSERT_TRUE(check.refusal);
    EXPECT_EQ(static_cast<int>(check.refusal->rule), static_cast<int>(c.refusal.rule));
    EXPECT_EQ(check.refusal->version, c.refusal.version);
    EXPECT_EQ(check.refusal->size, c.refusal.size);
    EXPECT_EQ(check.refusal->sha256, c.refusal.sha256);
  }
  // Compares the characters, not the pointers, and ties each rule to the message the shared cases
  // expect.
  EXPECT_STREQ(LauncherRuleMessage(LauncherRule::MissingSection), MissingSection);
  EXPECT_STREQ(LauncherRuleMessage(LauncherRule::Version), InvalidVersion);
  EXPECT_STREQ(LauncherRuleMessage(LauncherRule::Download), InvalidInfo);
}

// The path expected below appears nowhere in the list, so the reader has to supply it; version,
// size and digest come from the section.
TEST(ReadNewerLauncher, AnOfferCarriesTheListedBuild) {
  const std::optional<LauncherOffer> offer =
      ReadNewerLauncher(ListWith(Section("1.2.0", "4096", Quoted(Digest))), LauncherVersion);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, "1.2.0");
  EXPECT_EQ(offer->entry.path, "VEXA-Launcher.exe");
  EXPECT_EQ(offer->entry.size, 4096u);
  EXPECT_EQ(offer->entry.sha256, Digest);
}

}  // namespace
}  // namespace vexa
