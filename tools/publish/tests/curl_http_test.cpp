// The tool's HTTP on libcurl: HTTPS through the proxy the environment names (libcurl's own
// variables), plain HTTP to 127.0.0.1 never through one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "loopback_server.h"
#include "publish_test_support.h"

namespace vexa::publish {
namespace {

using namespace test;

// Sets an environment variable for the scope of a test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

TEST(CurlHttp, HttpsGoesThroughTheSystemsProxyAndLoopbackNever) {
  TempFolder folder;
  MakeGameFolder(folder / "game", TypicalGameFiles());
  ASSERT_EQ(BuildRelease(folder / "game", folder / "web/vexa", "2026.3", {"--serial", "3"}).exitCode, 0);
  LoopbackServer proxy(folder / "nothing");
  LoopbackServer origin(folder / "web");
  const ScopedVariable https("https_proxy", proxy.Url("/"));
  const ScopedVariable http("http_proxy", proxy.Url("/"));

  // The proxy is asked for a tunnel to the release server (and, being no proxy, refuses it).
  const RunResult remote = Publish({"verify", "https://cdn.example.com/vexa/"});
  EXPECT_EQ(remote.exitCode, 1);
  EXPECT_NE(remote.err.find("Unable to reach the release server https://cdn.example.com:443/vexa/"), std::string::npos) << remote.err;
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"cdn.example.com:443"});

  const RunResult loopback = Publish({"verify", origin.Url("/vexa/")});
  EXPECT_EQ(loopback.exitCode, 0) << loopback.out << loopback.err;
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

}  // namespace
}  // namespace vexa::publish
