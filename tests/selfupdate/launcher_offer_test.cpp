// Which launcher sections of a release list offer an update: version first, and the download
// details checked only for a newer build, before the launcher file is even looked at.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/text.h"
#include "net/http.h"
#include "selfupdate/launcher_update.h"
#include "tests/selfupdate/launcher_offer_cases.h"

namespace vexa {
namespace {

using namespace test::offer;

std::string Offer(const json& list) {
  Http http(L"http://127.0.0.1:1/vexa/");  // never connected: nothing is downloaded here
  CancelFlag cancel{false};
  const SelfUpdateHost host{[]() -> std::filesystem::path { throw std::runtime_error(Newer); },
                            []() -> uint64_t { throw std::runtime_error("the update folder was named"); }};
  try {
    return StartSelfUpdate(list, http, cancel, {}, false, host) ? "started" : UpToDate;
  } catch (const std::exception& error) {
    return ToUtf8(DescribeError(error));
  }
}

void ExpectOffers(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Offer(c.list), c.expected);
  }
}

TEST(LauncherOffer, NeverMovesToAnEqualOrOlderVersionAndThenReadsNothingElse) {
  ExpectOffers(NeverMovesToAnEqualOrOlderVersionAndThenReadsNothingElse());
}

TEST(LauncherOffer, ComparesVersionPartsAsNumbers) { ExpectOffers(ComparesVersionPartsAsNumbers()); }

TEST(LauncherOffer, ChecksSizeAndDigestOfANewerBuild) { ExpectOffers(ChecksSizeAndDigestOfANewerBuild()); }

TEST(LauncherOffer, RefusesAMissingOrMalformedSection) { ExpectOffers(RefusesAMissingOrMalformedSection()); }

}  // namespace
}  // namespace vexa
