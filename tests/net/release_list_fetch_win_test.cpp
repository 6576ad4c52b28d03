// FetchReleaseList: the release list body, its size limit, its status and a pause while it arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/errors.h"
#include "net/http.h"
#include "tests/support/error_text.h"
#include "tests/support/release_server.h"

namespace vexa {
namespace {

using test::Behavior;
using test::ErrorOf;
using test::ReleaseServer;

constexpr char ManifestPath[] = "/vexa/manifest.json";

class ReleaseListFetchTest : public ::testing::Test {
 protected:
  ReleaseServer server;
  CancelFlag cancel{false};
};

TEST_F(ReleaseListFetchTest, BodyIsReturnedByteForByte) {
  const std::string text = std::string("\xEF\xBB\xBF  {\"schema\": 2}\r\n\0\t ", 25);
  server.Put(ManifestPath, text);
  Http http(server.BaseUrl());
  EXPECT_EQ(http.FetchReleaseList(cancel), text);
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/vexa/manifest.json");
  EXPECT_EQ(server.Requests()[0].HeaderCount("Range"), 0u);
}

TEST_F(ReleaseListFetchTest, ListOfExactlyTheLimitIsAccepted) {
  std::string text(ReleaseListLimit, ' ');
  text.front() = '{';
  text.back() = '}';
  server.Put(ManifestPath, text);
  Http http(server.BaseUrl());
  EXPECT_EQ(http.FetchReleaseList(cancel), text);
}

TEST_F(ReleaseListFetchTest, OneByteOverTheLimitIsRefused) {
  server.Put(ManifestPath, std::string(ReleaseListLimit + 1, ' '));
  Http http(server.BaseUrl());
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseList(cancel); }), "The release list is too large.");
}

class ReleaseListStatusTest : public ReleaseListFetchTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ReleaseListStatusTest, StatusOtherThan200IsReportedForManifestJson) {
  server.Put(ManifestPath, "{}");
  server.Put("/vexa/moved.json", "{}");
  server.SetBehavior(ManifestPath, {.status = GetParam(), .location = "/vexa/moved.json"});
  Http http(server.BaseUrl());
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseList(cancel); }),
            "The game download server returned HTTP " + std::to_string(GetParam()) + " for manifest.json.");
  EXPECT_EQ(server.RequestCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReleaseListStatusTest, ::testing::Values(301u, 302u, 404u, 500u));

TEST_F(ReleaseListFetchTest, MissingListIsReportedWith404) {
  Http http(server.BaseUrl());
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseList(cancel); }),
            "The game download server returned HTTP 404 for manifest.json.");
}

TEST_F(ReleaseListFetchTest, PauseWhileTheListArrivesStopsAfterTheCurrentBlock) {
  server.Put(ManifestPath, std::string(4 * 1024 * 1024, ' '));
  server.SetBehavior(ManifestPath, {.stallAfter = 300000});
  Http http(server.BaseUrl());
  std::string error;
  std::thread fetch([&] { error = ErrorOf([&] { http.FetchReleaseList(cancel); }); });
  const bool stalled = server.WaitForStall();
  cancel = true;
  server.ReleaseStalls();
  fetch.join();
  EXPECT_TRUE(stalled);
  EXPECT_EQ(error, PausedMessage);
}

TEST_F(ReleaseListFetchTest, PauseBeforeTheRequestSendsNothing) {
  server.Put(ManifestPath, "{}");
  Http http(server.BaseUrl());
  cancel = true;
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseList(cancel); }), PausedMessage);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(ReleaseListFetchTest, ConnectionLostMidBodyIsAnInterruption) {
  server.Put(ManifestPath, std::string(1024 * 1024, ' '));
  server.SetBehavior(ManifestPath, {.stallAfter = 100000});
  Http http(server.BaseUrl());
  std::string error;
  std::thread fetch([&] { error = ErrorOf([&] { http.FetchReleaseList(cancel); }); });
  const bool stalled = server.WaitForStall();
  server.DropConnections();
  fetch.join();
  EXPECT_TRUE(stalled);
  EXPECT_TRUE(test::IsWindowsError(error, "The download was interrupted")) << error;
}

}  // namespace
}  // namespace vexa
