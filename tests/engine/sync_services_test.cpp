// Synchronize with some of its services replaced: the game check and the launcher self-update
// given by the test, and a release server that is not a server at all.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/synchronize.h"
#include "net/http_client.h"
#include "tests/engine/sync_fixture.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// Runs synchronization against a release numbered 2.0.0 that also lists a launcher 9.9.9, with
// single services swapped for lambdas. A test fills a slot of services_ before it calls Sync or
// SyncError, then judges the run by what the lambda recorded, by the returned result and by what
// exists under folder_. The lambdas refer to locals of the test, so those locals must outlive each
// run that uses them.
class SyncServicesTest : public test::SyncFixture {
 protected:
  SyncServicesTest() : SyncFixture("2.0.0", L"SA") {
    release_.SetLauncher({"9.9.9", "a newer launcher"});
    release_.Publish(server_);
  }
};

// How the self-update was offered the release list, and what it answered.
struct SelfUpdateCalls {
  std::vector<bool> reopen;
  std::vector<std::string> listedVersions;
  bool answer = false;

  // The lambda keeps a pointer to this object, so the object must stay in place for as long as the
  // service is installed. A copy of the struct would not receive the calls.
  SyncServices::SelfUpdate Fake() {
    return [this](const nlohmann::json& list, HttpClient&, const CancelFlag&, const ProgressCallback&, bool reopenAfter) {
      reopen.push_back(reopenAfter);
      // at() throws when the list has no launcher version, so an incomplete list cannot pass as an
      // empty entry.
      listedVersions.push_back(list.at("launcher").at("version").get<std::string>());
      return answer;
    };
  }
};

TEST_F(SyncServicesTest, TheSelfUpdateIsOfferedTheListInTheLauncherModesOnly) {
  SelfUpdateCalls calls;
  services_.startSelfUpdate = calls.Fake();

  // This run goes first so that an empty call list can only mean that GameOnly never asked.
  Sync(UpdateMode::GameOnly);
  EXPECT_TRUE(calls.reopen.empty());
  EXPECT_TRUE(release_.InstalledIn(folder_));

  // The fake answers false, so the run goes on without a launcher update, and in this mode the
  // version stays empty.
  const UpdateResult launcherOnly = Sync(UpdateMode::LauncherOnly);
  EXPECT_FALSE(launcherOnly.launcherUpdateStarted);
  EXPECT_EQ(launcherOnly.version, L"");
  const UpdateResult both = Sync(UpdateMode::LauncherThenGame);
  EXPECT_EQ(both.version, L"2.0.0");
  // LauncherOnly passes false and LauncherThenGame passes true; a call from the GameOnly run would
  // have added a third entry.
  EXPECT_EQ(calls.reopen, (std::vector<bool>{false, true}));
  EXPECT_EQ(calls.listedVersions, (std::vector<std::string>{"9.9.9", "9.9.9"}));
}

TEST_F(SyncServicesTest, AStartedLauncherUpdateEndsTheRunBeforeTheFolderIsTouched) {
  SelfUpdateCalls calls;
  calls.answer = true;
  services_.startSelfUpdate = calls.Fake();
  const UpdateResult result = Sync(UpdateMode::LauncherThenGame);
  EXPECT_TRUE(result.launcherUpdateStarted);
  EXPECT_EQ(result.version, L"");
  EXPECT_EQ(result.updatedFiles, 0u);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SyncServicesTest, TheGameCheckIsAskedForTheCanonicalFolderBeforeAndAfterTheDownloads) {
  std::vector<fs::path> asked;
  services_.isGameRunning = [&](const fs::path& folder) {
    asked.push_back(folder);
    return false;
  };
  // The folder is spelled with a "." step and a trailing backslash, and the check must receive
  // neither.
  folder_ = temp_ / L"SA" / L"." / L"Game\\";
  Sync(UpdateMode::GameOnly);
  EXPECT_EQ(asked, (std::vector<fs::path>{temp_ / L"SA" / L"Game", temp_ / L"SA" / L"Game"}));
}

TEST_F(SyncServicesTest, ARunningGameRefusesTheRunAtEitherCheck) {
  int calls = 0;
  // The counter rises before the comparison, so the game seems to run at the first check alone.
  services_.isGameRunning = [&](const fs::path&) { return ++calls == 1; };
  EXPECT_EQ(SyncError(UpdateMode::GameOnly), "Close Starfold Ascend before checking or updating its files.");
  EXPECT_FALSE(fs::exists(folder_));

  calls = 0;
  // Now the first check passes and the second refuses. The folder may exist by then, so the test
  // looks for the record and a game file instead.
  services_.isGameRunning = [&](const fs::path&) { return ++calls == 2; };
  EXPECT_EQ(SyncError(UpdateMode::GameOnly), "Close Starfold Ascend, then continue the update.");
  EXPECT_FALSE(fs::exists(folder_ / L".vexa-launcher" / L"installed.json"));
  EXPECT_FALSE(fs::exists(folder_ / L"bin" / L"engine.dll"));
}

// A release server that answers every request with one status and no body.
class AnsweringClient final : public HttpClient {
 public:
  explicit AnsweringClient(uint32_t status) : status_(status) {}
  HttpResponse Get(std::wstring_view, uint64_t, std::optional<uint64_t>, const CancelFlag&,
                   const std::atomic<bool>*) const override {
    return HttpResponse(nullptr, status_);
  }

 private:
  uint32_t status_;
};

TEST_F(SyncServicesTest, TheConnectionIsOpenedThroughTheServiceForTheGivenAddress) {
  std::vector<std::wstring> opened;
  services_.connect = [&](std::wstring_view url) -> std::unique_ptr<HttpClient> {
    opened.emplace_back(url);
    return std::make_unique<AnsweringClient>(503);
  };
  EXPECT_EQ(SyncError(UpdateMode::GameOnly), "The game download server returned HTTP 503 for manifest.json.");
  EXPECT_EQ(opened, std::vector<std::wstring>{server_.BaseUrl()});
  // The address is the test server's, yet no request reached it, so the traffic went through the
  // client that connect returned.
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace vexa
