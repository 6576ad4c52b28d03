// verify: a release folder or a published base URL checked as a launcher checks what it downloads,
// every mismatch reported, exit code 0 only when all is well; HTTPS with the certificate checked.
#include <gtest/gtest.h>

#include <fstream>

#include "loopback_server.h"
#include "publish_test_support.h"

namespace vexa::publish {
namespace {

using namespace test;

// A signed release built anew for each test. It lies at web/vexa so that a server rooted at web
// offers it under the base path /vexa/, while the private key, beside web, stays out of what is
// served.
class Verify : public testing::Test {
 protected:
  // The list must exist before it can be signed, so building comes first. A failed ASSERT leaves
  // SetUp and makes GoogleTest skip the test body, so no test runs on a half-made release.
  void SetUp() override {
    MakeGameFolder(folder / "game", TypicalGameFiles());
    ASSERT_EQ(BuildRelease(folder / "game", release, "2026.3", {"--serial", "3", "--client-directory"}).exitCode, 0);
    const RunResult keygen = Publish({"keygen", (folder / "key.pem").string()});
    publicKey = keygen.out.substr(0, keygen.out.find('\n'));
    ASSERT_EQ(Publish({"sign", release.string(), "--key", (folder / "key.pem").string()}).exitCode, 0);
  }

  // Toggles one bit and leaves the length alone, so that a size check passes and the hash has to
  // catch it: 'i' (0x69) at index 3 of "engine dll" becomes ')' (0x29). The index must lie inside
  // the file. A second flip at the same place would undo the first.
  void FlipByte(const fs::path& file, size_t at) {
    std::string bytes = ReadFile(file);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    WriteFile(file, bytes);
  }

  TempFolder folder;
  // Initialised from folder, so it has to stay declared after it.
  fs::path release = folder / "web/vexa";
  std::string publicKey;
};

TEST_F(Verify, AGoodReleaseVerifiesFromItsFolderAndFromItsBaseUrl) {
  const RunResult local = Publish({"verify", release.string(), "--keys", publicKey});
  EXPECT_EQ(local.exitCode, 0) << local.out << local.err;
  EXPECT_NE(local.out.find("Signature: valid, made with key 1 of 1.\n"
                           "Release 2026.3 (serial 3), launcher 1.1.1: the release list passes the launcher's rules.\n"
                           "All 14 files (the launcher included) match the release list.\n"
                           "All 14 objects (objects/<sha256>) match the release list.\nThe release is good.\n"),
            std::string::npos)
      << local.out;

  LoopbackServer server(folder / "web");
  const RunResult remote = Publish({"verify", server.Url("/vexa/"), "--keys", publicKey});
  EXPECT_EQ(remote.exitCode, 0) << remote.out << remote.err;
  // Where a launcher looks: the list and its signature and the launcher directly under the base,
  // the game files under Client/, a path with a space escaped; and, as the list has content names,
  // every object directly under the base too (14 files, 14 different contents).
  const std::vector<std::string> requests = server.Requests();
  // Counted rather than merely found, so a path fetched twice fails here. The two objects are
  // named by hashing their expected contents, which ties an object's name to its bytes and not to
  // a path.
  for (const std::string& path : std::vector<std::string>{"/vexa/manifest.json", "/vexa/manifest.json.sig", "/vexa/VEXA-Launcher.exe",
                                 "/vexa/Client/bin/dedicated.dll", "/vexa/Client/content/maps/outpost.bsp",
                                 "/vexa/objects/" + Sha256Of("server only"), "/vexa/objects/" + Sha256Of("MZ the launcher build")}) {
    EXPECT_EQ(std::count(requests.begin(), requests.end(), path), 1) << path;
  }
  // The list and its signature, then 14 files and 14 objects: 30 requests. The loop above looks at
  // seven paths; this total catches a stray or repeated request for another.
  EXPECT_EQ(requests.size(), 2u + 14u + 14u);
}

// The damages pile up, since nothing repairs a file between rounds. They touch five different
// files, so an earlier one cannot hide the line a later one expects.
TEST_F(Verify, EveryMismatchIsReportedAndTheExitCodeIsOne) {
  struct Damage {
    std::string name;
    std::function<void()> apply;
    std::string line;
  };
  const std::vector<Damage> damages = {
      {"a changed byte", [&] { FlipByte(release / "Client/bin/engine.dll", 3); },
       "  sha256   Client/bin/engine.dll: listed " + Sha256Of("engine dll") + ", found " + Sha256Of("eng)ne dll") + "\n"},
      {"a missing file", [&] { fs::remove(release / "Client/content/maps/outpost.bsp"); },
       "  missing  Client/content/maps/outpost.bsp\n"},
      {"a shorter file", [&] { fs::resize_file(release / "Client/cfg/gameinfo.txt", 5); },
       "  size     Client/cfg/gameinfo.txt: listed 13 bytes, found 5\n"},
      {"a changed launcher", [&] { FlipByte(release / "VEXA-Launcher.exe", 0); },
       "  sha256   VEXA-Launcher.exe: listed "},
      {"a missing server-only file", [&] { fs::remove(release / "Client/bin/dedicated.dll"); },
       "  missing  Client/bin/dedicated.dll (a server-only file)\n"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    damage.apply();
    const RunResult verify = Publish({"verify", release.string()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.out.find(damage.line), std::string::npos) << verify.out;
  }
  // All of them at once, in one report.
  LoopbackServer server(folder / "web");
  // Both runs finish before the loop body starts, and the server declared above has to outlive the
  // second. Folder and URL must lead to the same findings and the same totals.
  for (const RunResult& verify : {Publish({"verify", release.string()}), Publish({"verify", server.Url("/vexa/")})}) {
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.out.find("Files that do not match the release list:\n"), std::string::npos) << verify.out;
    for (const Damage& damage : damages) EXPECT_NE(verify.out.find(damage.line), std::string::npos) << damage.line;
    // The objects of a release folder are hard links of its files: what changed a file in place
    // changed its object as well (engine.dll, gameinfo.txt, the launcher); a removed name did not.
    EXPECT_NE(verify.out.find("5 of 14 files (the launcher included) do not match the release list.\n"
                              "3 of 14 objects (objects/<sha256>) do not match the release list.\nThe release is NOT good.\n"),
              std::string::npos)
        << verify.out;
  }
}

TEST_F(Verify, WhatTheServerAnswersBesidesTheFileIsReportedForThatFile) {
  LoopbackServer server(folder / "web");
  server.SetStatus("/vexa/Client/bin/client.dll", 500);
  server.SetStatus("/vexa/Client/bin/server.dll", 302, "/elsewhere/server.dll");
  // The number is how much is held back at the end: 300000 - 1000 leaves the 299000 bytes named in
  // the message.
  server.BreakOff("/vexa/Client/content/maps/outpost.bsp", 1000);
  const RunResult verify = Publish({"verify", server.Url("/vexa/")});
  EXPECT_EQ(verify.exitCode, 1);
  for (const std::string line : {
           "  failed   Client/bin/client.dll: The game download server returned HTTP 500 for Client/bin/client.dll.\n",
           "  failed   Client/bin/server.dll: The release server answered \"/vexa/Client/bin/server.dll\" with a redirect to "
           "\"/elsewhere/server.dll\"; launchers never follow redirects, so serve the release at its own address.\n",
           "  failed   Client/content/maps/outpost.bsp: The release server's answer for \"Client/content/maps/outpost.bsp\" "
           "broke off after 299000 of 300000 bytes.\n",
       }) {
    EXPECT_NE(verify.out.find(line), std::string::npos) << line << verify.out;
  }
}

// The cases share one server and one release folder and run in the order listed, so several undo
// what came before: "too large" lifts the redirect with status 0, "broken off" puts the original
// list back, and the last one lifts the break-off with 0. Moving a case can make it fail with its
// neighbour's message.
TEST_F(Verify, AListTheLauncherCannotHaveOrWouldRefuseEndsTheCheck) {
  LoopbackServer server(folder / "web");
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  const std::string list = ReadFile(release / "manifest.json");
  // The "too large" list is 8 * 1024 * 1024 + 1 = 8388609 spaces. Spaces alone are not JSON
  // either, so the expected message also shows that the size is judged before parsing.
  for (const Case& c : {
           Case{"not found", [&] { server.SetStatus("/vexa/manifest.json", 404); },
                "The game download server returned HTTP 404 for manifest.json."},
           Case{"moved", [&] { server.SetStatus("/vexa/manifest.json", 301, "https://cdn.example/vexa/manifest.json"); },
                "The release server answered \"/vexa/manifest.json\" with a redirect to "
                "\"https://cdn.example/vexa/manifest.json\"; launchers never follow redirects"},
           Case{"too large", [&] { server.SetStatus("/vexa/manifest.json", 0); WriteFile(release / "manifest.json", std::string(8388609, ' ')); },
                "The release list is too large."},
           Case{"not JSON", [&] { WriteFile(release / "manifest.json", "{\"schema\": 2,"); },
                "The release list or local installation record is invalid. ([json.exception.parse_error.101]"},
           Case{"wrong directory",
                [&] {
                  std::string changed = list;
                  // The name with its quotes is 8 characters, so the length of the list does not
                  // change. Should the text be absent, find returns npos and replace throws
                  // std::out_of_range, so the case cannot pass on an unaltered list.
                  changed.replace(changed.find("\"Client\""), 8, "\"client\"");
                  WriteFile(release / "manifest.json", changed);
                },
                "The release must use the Client download directory.\n  gameDirectory \"client\""},
           Case{"broken off",
                [&] {
                  WriteFile(release / "manifest.json", list);
                  server.BreakOff("/vexa/manifest.json", 10);
                },
                "The release server's answer for \"manifest.json\" broke off after " + std::to_string(list.size() - 10) +
                    " of " + std::to_string(list.size()) + " bytes."},
           Case{"a launcher version of two parts",
                [&] {
                  std::string changed = list;
                  changed.replace(changed.find("\"version\": \"1.1.1\""), 18, "\"version\": \"1.2\"");
                  WriteFile(release / "manifest.json", changed);
                  server.BreakOff("/vexa/manifest.json", 0);
                },
                "The launcher version in the release list is invalid.\n  launcher version \"1.2\""},
       }) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // No key is passed: the altered lists no longer match their signature, and with --keys that
    // could be reported in place of the rule under test.
    const RunResult verify = Publish({"verify", server.Url("/vexa/")});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.err.find("vexa-publish verify: " + c.message), std::string::npos) << verify.err;
  }
}

TEST_F(Verify, BaseUrlsFollowTheLaunchersTransportRules) {
  for (const std::string url : {"http://localhost:8080/vexa/", "http://127.0.0.2/vexa/", "http://127.0.0.2/vexa",
                                "http://cdn.example.com/vexa"}) {
    SCOPED_TRACE(url);
    const RunResult verify = Publish({"verify", url});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_EQ(verify.err, "vexa-publish verify: The download source must be HTTPS.\n");
  }
  const RunResult query = Publish({"verify", "https://cdn.example.com/vexa/?x=1"});
  EXPECT_NE(query.err.find("Not a release base URL: https://cdn.example.com/vexa/?x=1"), std::string::npos) << query.err;
  // The name ends in a space: it must be neither trimmed nor lost to view, hence the quotes in the
  // message.
  const RunResult nothing = Publish({"verify", (folder / "nothing ").string()});
  EXPECT_EQ(nothing.err, "vexa-publish verify: No release folder at \"" + (folder / "nothing ").string() + "\".\n");
}

// A test certificate authority and a server certificate for "localhost" that it signed.
class VerifyOverTls : public Verify {
 protected:
  // The base class goes first, since the release served is its work. Then three openssl runs build
  // on each other: the authority's key and self-signed certificate, the server's key and request,
  // and the signing of that request.
  void SetUp() override {
    Verify::SetUp();
    const std::string openssl = Quote(OpenSsl());
    const std::string dir = Quote(folder.path().string()) + "/";
    WriteFile(folder / "server.ext", "subjectAltName=DNS:localhost\n");
    for (const std::string& command : {
             openssl + " req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=VEXA-test-CA -keyout " + dir + "ca.key -out " + dir + "ca.pem",
             openssl + " req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + dir + "server.key -out " + dir + "server.csr",
             openssl + " x509 -req -days 2 -in " + dir + "server.csr -CA " + dir + "ca.pem -CAkey " + dir + "ca.key -CAcreateserial -extfile " +
                 dir + "server.ext -out " + dir + "server.pem",
         }) {
      const RunResult result = RunProgram(command);
      ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.out;
    }
  }
};

TEST_F(VerifyOverTls, TheCertificateMustBeTrustedAndNameTheHost) {
  LoopbackServer server(folder / "web", ServerTls{folder / "server.pem", folder / "server.key"});
  const std::string trust = (folder / "ca.pem").string();
  const RunResult trusted = Publish({"verify", server.Url("/vexa/", "localhost"), "--keys", publicKey, "--ca-file", trust});
  EXPECT_EQ(trusted.exitCode, 0) << trusted.out << trusted.err;
  EXPECT_NE(trusted.out.find("The release is good."), std::string::npos);

  struct Case {
    std::string name;
    std::vector<std::string> arguments;
  };
  // Each case takes away one of the two conditions and keeps the other: the first has the right
  // name but no --ca-file, the second has the authority but an address the certificate does not
  // list. Both expect the same error text, so the case name tells them apart.
  for (const Case& c : {
           Case{"a root the system does not trust", {"verify", server.Url("/vexa/", "localhost")}},
           Case{"another host name", {"verify", server.Url("/vexa/", "127.0.0.1"), "--ca-file", trust}},
       }) {
    SCOPED_TRACE(c.name);
    const RunResult refused = Publish(c.arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("vexa-publish verify: Unable to reach the release server https://"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("certificate verify failed"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace vexa::publish
