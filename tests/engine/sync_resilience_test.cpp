// Synchronize with the resilience its services carry: without it (the default build) a busy
// server ends the run as it always did; with it the release list and the files are fetched again
// until the server answers, and a permanent answer still ends the run at once.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "engine/built_in_resilience.h"
#include "engine/synchronize.h"
#include "tests/engine/sync_fixture.h"

namespace vexa {
namespace {

using namespace std::chrono_literals;

class SyncResilienceTest : public test::SyncFixture {
 protected:
  SyncResilienceTest() : SyncFixture("2.0.0", L"SR") { release_.Publish(server_); }

  static constexpr TransferResilience Quick{{8, 1ms, 20ms, 60000ms, 60000ms}, PeriodicRecord};
};

TEST_F(SyncResilienceTest, TheDefaultBuildHasNoRetries) {
  EXPECT_FALSE(ResilientTransfersBuiltIn());
  EXPECT_FALSE(ProductSyncServices().resilience.retries.retries());
  EXPECT_FALSE(ProductSyncServices().resilience.record.periodic());

  server_.SetBehavior("/vexa/manifest.json", {.status = 503, .times = 1});
  EXPECT_EQ(SyncError(), "The game download server returned HTTP 503 for manifest.json.");
  EXPECT_EQ(SyncError(), "(no error)");
  EXPECT_TRUE(release_.InstalledIn(folder_));
}

TEST_F(SyncResilienceTest, BusyAnswersAreRiddenOut) {
  services_.resilience = Quick;
  server_.SetBehavior("/vexa/manifest.json", {.status = 503, .retryAfter = "0", .times = 2});
  server_.SetBehavior("/vexa/Client/bin/engine.dll", {.status = 502, .times = 3});
  EXPECT_EQ(SyncError(), "(no error)");
  EXPECT_TRUE(release_.InstalledIn(folder_));
  EXPECT_EQ(server_.RequestsFor("/vexa/manifest.json").size(), 3u);
  EXPECT_EQ(server_.RequestsFor("/vexa/Client/bin/engine.dll").size(), 4u);
}

TEST_F(SyncResilienceTest, PermanentAnswersStillEndTheRun) {
  services_.resilience = Quick;
  server_.SetBehavior("/vexa/manifest.json", {.status = 404});
  EXPECT_EQ(SyncError(), "The game download server returned HTTP 404 for manifest.json.");
  EXPECT_EQ(server_.RequestsFor("/vexa/manifest.json").size(), 1u);
}

}  // namespace
}  // namespace vexa
