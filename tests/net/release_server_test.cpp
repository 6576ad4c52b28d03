// The test release server itself: the parts other test suites lean on that the download tests do
// not already show (unsatisfiable ranges, served-byte counts, behaviours limited to N requests,
// throttling).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "net/http.h"
#include "tests/support/release_server.h"
#include "tests/support/response_body.h"

namespace vexa {
namespace {

using test::ReadBody;

class ReleaseServerTest : public ::testing::Test {
 protected:
  test::ReleaseServer server;
  Http http{server.BaseUrl()};
  CancelFlag cancel{false};
};

TEST_F(ReleaseServerTest, RangeBeyondTheEndIsUnsatisfiable) {
  server.Put("/vexa/a.bin", std::string(100, 'a'));
  HttpResponse response = http.Get(L"a.bin", 100, std::nullopt, cancel, nullptr);
  EXPECT_EQ(response.status(), 416u);
  EXPECT_EQ(response.ContentRange(), L"bytes */100");
}

TEST_F(ReleaseServerTest, BehaviourLimitedToOneRequestThenServesNormally) {
  server.Put("/vexa/a.bin", "abc");
  server.SetBehavior("/vexa/a.bin", {.status = 500, .times = 1});
  HttpResponse first = http.Get(L"a.bin", 0, std::nullopt, cancel, nullptr);
  EXPECT_EQ(first.status(), 500u);
  first.Close();
  HttpResponse second = http.Get(L"a.bin", 0, std::nullopt, cancel, nullptr);
  EXPECT_EQ(second.status(), 200u);
  EXPECT_EQ(ReadBody(second), "abc");
}

TEST_F(ReleaseServerTest, ServedBytesAreCountedAndReportedPerPath) {
  server.Put("/vexa/a.bin", std::string(300000, 'a'));
  std::atomic<uint64_t> lastReported{0};
  server.SetServeHook([&](const std::string& path, uint64_t served) {
    if (path == "/vexa/a.bin") lastReported = served;
  });
  HttpResponse response = http.Get(L"a.bin", 1000, 201000, cancel, nullptr);
  EXPECT_EQ(ReadBody(response).size(), 200000u);
  response.Close();
  server.SetServeHook(nullptr);
  EXPECT_EQ(server.BytesServed("/vexa/a.bin"), 200000u);
  EXPECT_EQ(lastReported, 200000u);
}

TEST_F(ReleaseServerTest, ThrottledBodyTakesItsTime) {
  server.Put("/vexa/a.bin", std::string(100000, 'a'));
  server.SetBehavior("/vexa/a.bin", {.bytesPerSecond = 400000});
  const auto start = std::chrono::steady_clock::now();
  HttpResponse response = http.Get(L"a.bin", 0, std::nullopt, cancel, nullptr);
  EXPECT_EQ(ReadBody(response).size(), 100000u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace vexa
