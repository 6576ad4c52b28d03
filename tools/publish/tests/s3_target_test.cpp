// The object store's side of push that needs no store: targets and credentials as given, and the
// store's XML answers (the store itself is s3rver in tests/e2e/push_release.sh).
#include <gtest/gtest.h>

#include <map>

#include "publish_test_support.h"
#include "tools/publish/upload/s3_answers.h"
#include "tools/publish/upload/s3_target.h"
#include "tools/publish/upload/target_open.h"

namespace vexa::publish {
namespace {

using namespace test;

std::string Failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return {};
}

TEST(S3Target, TargetsAndCredentialsAreTakenOnlyAsS3WouldTakeThem) {
  EXPECT_EQ(ParseS3Location("s3://starfold-releases/vexa/").prefix, "vexa/");
  EXPECT_EQ(ParseS3Location("s3://starfold-releases/games/vexa").prefix, "games/vexa/");
  EXPECT_EQ(ParseS3Location("s3://starfold-releases").prefix, "");
  for (const std::string target : {"s3://Starfold/vexa/", "s3://ab/vexa/", "s3://-starfold/", "s3://starfold/../vexa/",
                                   "s3://starfold//vexa/", "s3://starfold/vexa/%2e/"}) {
    EXPECT_NE(Failure([&] { ParseS3Location(target); }), "") << target;
  }

  std::map<std::string, std::string> environment = {{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "secret"}};
  const EnvironmentReader reader = [&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(ReadS3Credentials(reader).region, "us-east-1");
  environment["AWS_DEFAULT_REGION"] = "eu-west-1";
  EXPECT_EQ(ReadS3Credentials(reader).region, "eu-west-1");
  environment["AWS_REGION"] = "eu-north-1";
  EXPECT_EQ(ReadS3Credentials(reader).region, "eu-north-1");
  environment.erase("AWS_SECRET_ACCESS_KEY");
  EXPECT_EQ(Failure([&] { ReadS3Credentials(reader); }),
            "Set AWS_SECRET_ACCESS_KEY in the environment for the object store (credentials are never taken from the command line).");
  environment.erase("AWS_ACCESS_KEY_ID");
  EXPECT_NE(Failure([&] { ReadS3Credentials(reader); }).find("Set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY"), std::string::npos);

  // An endpoint follows the transport rules; a folder target takes none.
  environment = {{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "secret"}};
  EXPECT_EQ(Failure([&] { OpenPushTarget("s3://starfold/vexa/", {std::string("http://store.example/"), {}}, reader); }),
            "The download source must be HTTPS.");
  EXPECT_NE(Failure([&] { OpenPushTarget("/srv/www/vexa", {std::string("https://store.example/"), {}}, reader); }), "");
  EXPECT_NE(Failure([&] { OpenPushTarget("https://cdn.example.com/vexa/", {}, reader); }).find("Not a target push writes to"),
            std::string::npos);
}

TEST(S3Answers, ListingPagesAndErrorDocumentsAreRead) {
  const S3ListingPage page = ParseS3Listing(
      "<?xml version=\"1.0\"?><ListBucketResult><Name>b</Name><IsTruncated>true</IsTruncated>"
      "<Contents><Key>vexa/Client/a &amp; b (1).vpk</Key><Size>12</Size></Contents>"
      "<Contents><Key>vexa/objects/&#x61;bc</Key><ETag>&quot;x&quot;</ETag><Size>0</Size></Contents>"
      "<NextContinuationToken>1/2+3=</NextContinuationToken></ListBucketResult>");
  EXPECT_EQ(page.objects, (std::vector<std::pair<std::string, uint64_t>>{{"vexa/Client/a & b (1).vpk", 12}, {"vexa/objects/abc", 0}}));
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.nextToken, "1/2+3=");
  EXPECT_FALSE(ParseS3Listing("<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>").truncated);
  for (const std::string broken : {"<Error><Code>NoSuchBucket</Code></Error>", "<ListBucketResult><Contents><Key>a</Key></Contents>",
                                   "<ListBucketResult><Contents><Key>a</Key><Size>-1</Size></Contents></ListBucketResult>",
                                   "<ListBucketResult><Contents><Key>&bogus;</Key><Size>1</Size></Contents></ListBucketResult>",
                                   "<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>"}) {
    EXPECT_EQ(Failure([&] { ParseS3Listing(broken); }), "The object store's listing cannot be read.") << broken;
  }

  const S3ErrorAnswer error = ParseS3Error(
      "<?xml version=\"1.0\"?><Error><Code>InvalidAccessKeyId</Code><Message>The key &lt;AKID&gt; is unknown.</Message></Error>");
  EXPECT_EQ(error.code, "InvalidAccessKeyId");
  EXPECT_EQ(error.message, "The key <AKID> is unknown.");
  EXPECT_EQ(ParseS3Error("nope").code, "");

  EXPECT_EQ(S3EscapePath("vexa/Client/content/Ambient Loop (1)+.vpk"), "vexa/Client/content/Ambient%20Loop%20%281%29%2B.vpk");
  EXPECT_EQ(S3EscapeQueryValue("vexa/objects/"), "vexa%2Fobjects%2F");
}

}  // namespace
}  // namespace vexa::publish
