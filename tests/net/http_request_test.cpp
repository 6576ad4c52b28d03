// What Http puts on the wire and how Get reports the server's answer, against the in-process
// release server.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "net/http.h"
#include "tests/support/error_text.h"
#include "tests/support/release_server.h"
#include "tests/support/response_body.h"

namespace vexa {
namespace {

using test::Behavior;
using test::RecordedRequest;
using test::ErrorOf;
using test::IsWindowsError;
using test::ReleaseServer;

using test::ReadBody;

class HttpRequestTest : public ::testing::Test {
 protected:
  ReleaseServer server;
  CancelFlag cancel{false};
};

struct RangeCase {
  uint64_t start;
  std::optional<uint64_t> end;
  std::optional<std::string> range;  // the Range header expected on the wire
};

class HttpRangeHeaderTest : public HttpRequestTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(HttpRangeHeaderTest, SendsTheFixedHeadersAndTheExactRange) {
  server.Put("/vexa/data.bin", std::string(200, 'd'));
  Http http(server.BaseUrl());
  HttpResponse response = http.Get(L"data.bin", GetParam().start, GetParam().end, cancel, nullptr);
  response.Close();

  const std::vector<RecordedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/vexa/data.bin");
  EXPECT_EQ(request.Header("User-Agent"), "VEXA Launcher/1.1.1");
  EXPECT_EQ(request.HeaderCount("Cache-Control"), 1u);
  EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(request.HeaderCount("Accept-Encoding"), 1u);
  EXPECT_EQ(request.Header("Accept-Encoding"), "identity");
  EXPECT_EQ(request.HeaderCount("Range"), GetParam().range ? 1u : 0u);
  EXPECT_EQ(request.Header("Range"), GetParam().range);
}

INSTANTIATE_TEST_SUITE_P(Ranges, HttpRangeHeaderTest,
                         ::testing::Values(RangeCase{0, std::nullopt, std::nullopt},
                                           RangeCase{5, std::nullopt, "bytes=5-"},
                                           RangeCase{0, 100, "bytes=0-99"},
                                           RangeCase{50, 150, "bytes=50-149"},
                                           RangeCase{199, 200, "bytes=199-199"}));

TEST_F(HttpRequestTest, RangeAnswerCarriesTheRequestedBytes) {
  std::string file;
  for (int i = 0; i < 200; ++i) file += static_cast<char>(i);
  server.Put("/vexa/data.bin", file);
  Http http(server.BaseUrl());
  HttpResponse response = http.Get(L"data.bin", 50, 150, cancel, nullptr);
  EXPECT_EQ(response.status(), 206u);
  EXPECT_EQ(response.ContentRange(), L"bytes 50-149/200");
  EXPECT_EQ(ReadBody(response), file.substr(50, 100));
}

TEST_F(HttpRequestTest, EscapedReleasePathIsSentAsBuilt) {
  server.Put("/vexa/Game Data/(1)+x.txt", "payload");
  Http http(server.BaseUrl());
  HttpResponse response = http.Get(EscapeUrlPath("Game Data/(1)+x.txt"), 0, std::nullopt, cancel, nullptr);
  EXPECT_EQ(response.status(), 200u);
  EXPECT_EQ(ReadBody(response), "payload");
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/vexa/Game%20Data/%281%29%2Bx.txt");
}

// Get reports whatever status arrives; redirects are never followed.
class HttpStatusTest : public HttpRequestTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(HttpStatusTest, StatusIsReturnedUnchangedAndNothingIsFollowed) {
  server.Put("/vexa/elsewhere.bin", "the redirect target");
  server.SetBehavior("/vexa/file.bin", {.status = GetParam(), .location = "/vexa/elsewhere.bin"});
  Http http(server.BaseUrl());
  HttpResponse response = http.Get(L"file.bin", 0, std::nullopt, cancel, nullptr);
  EXPECT_EQ(response.status(), GetParam());
  response.Close();
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_TRUE(server.RequestsFor("/vexa/elsewhere.bin").empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest, ::testing::Values(301u, 302u, 307u, 404u, 500u));

TEST_F(HttpRequestTest, SetFlagsRefuseTheRequestBeforeAnythingIsSent) {
  server.Put("/vexa/file.bin", "x");
  Http http(server.BaseUrl());
  std::atomic<bool> stop{true};
  EXPECT_EQ(ErrorOf([&] { http.Get(L"file.bin", 0, std::nullopt, cancel, &stop); }), StoppedMessage);
  cancel = true;
  EXPECT_EQ(ErrorOf([&] { http.Get(L"file.bin", 0, std::nullopt, cancel, nullptr); }), PausedMessage);
  // The pause wins when both flags are set.
  EXPECT_EQ(ErrorOf([&] { http.Get(L"file.bin", 0, std::nullopt, cancel, &stop); }), PausedMessage);
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A moved-from client has no connection left: its request cannot be created.
TEST_F(HttpRequestTest, RequestOnAMovedFromClientCannotBePrepared) {
  Http http(server.BaseUrl());
  Http moved(std::move(http));
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] { http.Get(L"file.bin", 0, std::nullopt, cancel, nullptr); }),
                             "Unable to prepare the game download"));
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpRequestTest, NoServerListeningIsReportedAsUnreachable) {
  std::wstring url;
  {
    ReleaseServer gone;
    url = gone.BaseUrl();
  }
  Http http(url);
  EXPECT_TRUE(IsWindowsError(ErrorOf([&] { http.Get(L"manifest.json", 0, std::nullopt, cancel, nullptr); }),
                             "Unable to reach the game download server"));
}

TEST_F(HttpRequestTest, ConnectionClosedWhileWaitingForHeadersIsReportedAsUnreachable) {
  server.Put("/vexa/file.bin", "x");
  server.SetBehavior("/vexa/file.bin", {.stallBeforeHeaders = true});
  Http http(server.BaseUrl());
  std::string error;
  std::thread request([&] { error = ErrorOf([&] { http.Get(L"file.bin", 0, std::nullopt, cancel, nullptr); }); });
  ASSERT_TRUE(server.WaitForStall());
  server.DropConnections();
  request.join();
  EXPECT_TRUE(IsWindowsError(error, "Unable to reach the game download server")) << error;
}

// Four threads share one Http; all four requests are in flight at the same moment.
TEST_F(HttpRequestTest, FourThreadsShareOneClient) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(std::string(300000 + i, static_cast<char>('a' + i)));
    const std::string path = "/vexa/part" + std::to_string(i) + ".bin";
    server.Put(path, files.back());
    server.SetBehavior(path, {.stallAfter = 1000});
  }
  Http http(server.BaseUrl());
  std::vector<std::string> bodies(4);
  std::vector<std::string> errors(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      errors[i] = ErrorOf([&] {
        HttpResponse response = http.Get(L"part" + std::to_wstring(i) + L".bin", 0, std::nullopt, cancel, nullptr);
        bodies[i] = ReadBody(response);
      });
    });
  }
  const bool allInFlight = server.WaitForStall(4);
  server.ReleaseStalls();
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(allInFlight);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(errors[i], test::NoError);
    EXPECT_EQ(bodies[i], files[i]) << "file " << i;
  }
}

}  // namespace
}  // namespace vexa
