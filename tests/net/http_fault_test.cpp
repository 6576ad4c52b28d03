// The failures of Http and of the release-list fetch carry their kind, with today's texts.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "core/errors.h"
#include "net/http.h"
#include "tests/support/error_text.h"
#include "tests/support/release_server.h"

namespace vexa {
namespace {

using test::IsWindowsError;
using test::ReleaseServer;

// The fault call raised; fails the test when it raised none or another error.
template <typename Call>
TransferFault FaultOf(Call&& call) {
  // An exception of another type is not caught here; it reaches GoogleTest, which fails the test.
  try {
    call();
  } catch (const TransferFault& fault) {
    return fault;
  }
  // Records the failure without leaving the function, so a value must still be returned. The
  // made-up fault lets the caller's checks run on.
  ADD_FAILURE() << "no transfer fault";
  return TransferFault(FaultKind::Network, "none");
}

TEST(HttpFault, NoServerIsAConnectFailure) {
  std::wstring url;
  {
    // Lives just long enough to supply an address; once the scope closes, nothing listens there
    // and the connection is refused.
    ReleaseServer gone;
    url = gone.BaseUrl();
  }
  Http http(url);
  const CancelFlag cancel{false};
  const TransferFault fault = FaultOf([&] { http.Get(L"manifest.json", 0, std::nullopt, cancel, nullptr); });
  EXPECT_EQ(fault.kind(), FaultKind::Connect);
  EXPECT_TRUE(IsWindowsError(fault.what(), "Unable to reach the game download server")) << fault.what();
}

// A reset either fails the read or ends the body early, depending on when WinHTTP notices it;
// both are an interruption.
TEST(HttpFault, AResetInTheBodyIsAnInterruption) {
  ReleaseServer server;
  server.Put("/vexa/manifest.json", std::string(1 << 20, ' '));
  server.SetBehavior("/vexa/manifest.json", {.stallAfter = 4096});
  Http http(server.BaseUrl());
  const CancelFlag cancel{false};
  // Runs on its own thread because the fetch blocks while the server holds the rest of the body.
  auto fetch = std::async(std::launch::async, [&] { return FaultOf([&] { http.FetchReleaseList(cancel); }); });
  // The reset must wait for this: sent earlier, it could hit the connection before the answer had
  // begun and would not test an interrupted body.
  ASSERT_TRUE(server.WaitForStall());
  server.ResetConnections();
  const TransferFault fault = fetch.get();
  EXPECT_EQ(fault.kind(), FaultKind::Interrupted);
  EXPECT_TRUE(IsWindowsError(fault.what(), "The download was interrupted")) << fault.what();
}

TEST(HttpFault, ReleaseListAnswersCarryTheirStatus) {
  ReleaseServer server;
  server.Put("/vexa/manifest.json", "{}");
  // Each behavior in this test covers one request, so the next fetch on the same Http object meets
  // the next one.
  server.SetBehavior("/vexa/manifest.json", {.status = 500, .times = 1});
  Http http(server.BaseUrl());
  const CancelFlag cancel{false};
  TransferFault fault = FaultOf([&] { http.FetchReleaseList(cancel); });
  EXPECT_EQ(fault.kind(), FaultKind::HttpStatus);
  EXPECT_EQ(fault.status(), 500u);
  EXPECT_STREQ(fault.what(), "The game download server returned HTTP 500 for manifest.json.");

  // One byte is missing from the two of "{}"; a short body counts as an interruption even with a
  // good status.
  server.SetBehavior("/vexa/manifest.json", {.cutBy = 1, .times = 1});
  fault = FaultOf([&] { http.FetchReleaseList(cancel); });
  EXPECT_EQ(fault.kind(), FaultKind::Interrupted);

  server.SetBehavior("/vexa/manifest.json", {.contentEncoding = "gzip", .times = 1});
  fault = FaultOf([&] { http.FetchReleaseList(cancel); });
  EXPECT_EQ(fault.kind(), FaultKind::EncodingRefused);
  EXPECT_STREQ(fault.what(),
               "The download server sent manifest.json with Content-Encoding \"gzip\", which the launcher cannot use.");
  // The behaviors are used up, and the same object fetches normally after three faults.
  EXPECT_EQ(http.FetchReleaseList(cancel), "{}");

  // No signature was put on the server, so it answers 404. The status is kept in the fault, but
  // the text is specific to signatures instead of the usual HTTP message.
  fault = FaultOf([&] { http.FetchReleaseSignature(cancel); });
  EXPECT_EQ(fault.kind(), FaultKind::HttpStatus);
  EXPECT_EQ(fault.status(), 404u);
  EXPECT_STREQ(fault.what(), "The release list is not signed.");
}

}  // namespace
}  // namespace vexa
