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

std::string Read(const json& list) {
  try {
    return ReadNewerLauncher(list, LauncherVersion) ? Newer : UpToDate;
  } catch (const std::exception& error) {
    return ToUtf8(DescribeError(error));
  }
}

TEST(ReadNewerLauncher, DecidesEveryOfferCaseAsTheSelfUpdateDoes) {
  for (const auto& [group, cases] : AllCases()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(group) + ": " + c.name);
      EXPECT_EQ(Read(c.list), c.expected);
    }
  }
}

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
