// FetchReleaseSignature: the detached signature "manifest.json.sig", by the release list's request
// rules, with its own size limit and its own message for a missing signature.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "net/http.h"
#include "tests/support/error_text.h"
#include "tests/support/release_server.h"

namespace vexa {
namespace {

using test::ErrorOf;
using test::ReleaseServer;

constexpr char SignaturePath[] = "/vexa/manifest.json.sig";
// Expected when the server answers with a status other than 200; a 200 answer whose body is over
// the size limit gives NotValid instead.
constexpr char NotSigned[] = "The release list is not signed.";
constexpr char NotValid[] = "The release list signature is not valid.";

// GoogleTest builds a new fixture for each test, so the request count starts at zero and a cancel
// flag set in one test does not reach the next.
class ReleaseSignatureFetchTest : public ::testing::Test {
 protected:
  ReleaseServer server;
  CancelFlag cancel{false};
};

TEST_F(ReleaseSignatureFetchTest, BodyIsReturnedByteForByte) {
  // The explicit length keeps the bytes from the embedded NUL on; built from the bare literal, the
  // string would end after 8 of its 11 bytes. The closing CR LF would expose trimming or newline
  // conversion.
  const std::string der = std::string("\x30\x06\x02\x01\x01\x02\x01\xff\0\r\n", 11);
  server.Put(SignaturePath, der);
  Http http(server.BaseUrl());
  EXPECT_EQ(http.FetchReleaseSignature(cancel), der);
  // An ASSERT, because the lines below index the first request and must not run on an empty list.
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/vexa/manifest.json.sig");
  EXPECT_EQ(server.Requests()[0].HeaderCount("Range"), 0u);
  EXPECT_EQ(server.Requests()[0].Header("Accept-Encoding"), "identity");
}

TEST_F(ReleaseSignatureFetchTest, ExactlyTheLimitIsReadAndOneByteMoreIsNotValid) {
  server.Put(SignaturePath, std::string(ReleaseSignatureLimit, 's'));
  Http http(server.BaseUrl());
  // The literal 4096 pins the limit itself: changing ReleaseSignatureLimit alone makes this
  // comparison fail.
  EXPECT_EQ(http.FetchReleaseSignature(cancel), std::string(4096, 's'));

  server.Put(SignaturePath, std::string(ReleaseSignatureLimit + 1, 's'));
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseSignature(cancel); }), NotValid);
  // 1 << 20 is 1,048,576 bytes, 256 times the limit, and gets the same message as a single byte
  // too many.
  server.Put(SignaturePath, std::string(1 << 20, 's'));
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseSignature(cancel); }), NotValid);
}

TEST_F(ReleaseSignatureFetchTest, AnEmptySignatureIsReturnedForTheCheckToRefuse) {
  // An empty body with a normal answer is not a missing signature: the fetch returns it and raises
  // neither message.
  server.Put(SignaturePath, "");
  Http http(server.BaseUrl());
  EXPECT_EQ(http.FetchReleaseSignature(cancel), "");
}

class ReleaseSignatureStatusTest : public ReleaseSignatureFetchTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ReleaseSignatureStatusTest, AnyStatusBut200MeansTheListIsNotSigned) {
  server.Put(SignaturePath, "signature");
  // The redirect target really exists, so a client that followed 301 or 302 would get a body and
  // return it instead of failing.
  server.Put("/vexa/moved.sig", "signature");
  server.SetBehavior(SignaturePath, {.status = GetParam(), .location = "/vexa/moved.sig"});
  Http http(server.BaseUrl());
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseSignature(cancel); }), NotSigned);
  // For 500 the same count shows that the request is not repeated.
  EXPECT_EQ(server.RequestCount(), 1u);  // a redirect is not followed
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReleaseSignatureStatusTest, ::testing::Values(301u, 302u, 403u, 404u, 410u, 500u));

TEST_F(ReleaseSignatureFetchTest, AMissingSignatureMeansTheListIsNotSigned) {
  Http http(server.BaseUrl());
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseSignature(cancel); }), NotSigned);
}

TEST_F(ReleaseSignatureFetchTest, ASignatureCutShortIsAnInterruption) {
  // 70 bytes is far below the limit, so the failure can only come from the cut and not from the
  // size check.
  server.Put(SignaturePath, std::string(70, 's'));
  server.SetBehavior(SignaturePath, {.cutBy = 10});
  Http http(server.BaseUrl());
  EXPECT_TRUE(test::IsWindowsError(ErrorOf([&] { http.FetchReleaseSignature(cancel); }), "The download was interrupted"));
}

TEST_F(ReleaseSignatureFetchTest, PauseBeforeTheRequestSendsNothing) {
  // The signature is available, which leaves the flag as the only reason for the fetch to fail.
  server.Put(SignaturePath, "signature");
  Http http(server.BaseUrl());
  cancel = true;
  EXPECT_EQ(ErrorOf([&] { http.FetchReleaseSignature(cancel); }), PausedMessage);
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace vexa
