// push to a folder: the safe order, a push stopped at every one of its steps and run again, and
// the releases it refuses before anything reaches the target.
#include <gtest/gtest.h>

#include <cctype>

#include <nlohmann/json.hpp>

#include "target_test_support.h"
#include "tools/publish/upload/folder_target.h"
#include "tools/publish/upload/push.h"
#include "tools/publish/upload/release_names.h"

namespace vexa::publish {
namespace {

using namespace test;

// The place of a name in the safe order: the record, objects, paths, signature, list, live record.
int Stage(const std::string& name) {
  if (name.starts_with("releases/")) return name.ends_with(".live.json") ? 5 : 0;
  if (name.starts_with("objects/")) return 1;
  if (name == "manifest.json.sig") return 3;
  if (name == "manifest.json") return 4;
  return 2;
}

class Push : public testing::Test {
 protected:
  void SetUp() override {
    files = TypicalGameFiles();
    files["content/maps/canyon.bsp"] = PatternBytes("canyon", 200000);
    first = releases.Build("first", 1, files);
    files["content/maps/outpost.bsp"] = PatternBytes("outpost, second", 300000);
    files["content/version.inf"] = "version=2";
    files["content/maps/dunes.bsp"] = PatternBytes("dunes", 5000);
    files.erase("content/maps/canyon.bsp");
    second = releases.Build("second", 2, files);
  }

  // push with jobs 1 (so that steps come in one order), calling step with each name put.
  PushResult Run(const fs::path& release, const fs::path& target, const std::function<void(const std::string&)>& step = {}) {
    PushRequest request;
    request.releaseFolder = release;
    request.jobs = 1;
    request.now = [] { return int64_t{1800000000}; };
    request.afterPut = step;
    CapturedConsole captured;
    return PushRelease(request, FolderTarget(target), captured.console);
  }

  TempFolder folder;
  SignedReleases releases{folder.path()};
  std::map<std::string, std::string> files;
  fs::path first;
  fs::path second;
  fs::path web = [this] {
    fs::create_directories(folder / "www");
    return folder / "www/vexa";
  }();
};

TEST_F(Push, PutsTheRecordObjectsPathsSignatureListAndLiveRecordInThatOrderAndOnlyWhatIsMissing) {
  std::vector<std::string> order;
  const PushResult one = Run(first, web, [&](const std::string& name) { order.push_back(name); });
  EXPECT_EQ(VerifyProblems(web), "");
  // 14 game files and the launcher build, of distinct contents: an object each; every path linked
  // to its object.
  EXPECT_EQ(one.objectsSent, 15u);
  EXPECT_EQ(one.pathsCopied, 15u);
  EXPECT_EQ(one.pathsSent + one.pathsThere + one.objectsThere, 0u);
  for (size_t k = 1; k < order.size(); ++k) EXPECT_LE(Stage(order[k - 1]), Stage(order[k])) << order[k - 1] << " before " << order[k];
  EXPECT_EQ(order.front(), "releases/1.json");
  EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
            (std::vector<std::string>{"manifest.json.sig", "manifest.json", "releases/1.live.json"}));

  // The same release again puts nothing; the next one only what changed.
  order.clear();
  const PushResult again = Run(first, web, [&](const std::string& name) { order.push_back(name); });
  EXPECT_EQ(order, std::vector<std::string>{});
  EXPECT_FALSE(again.listSent);
  EXPECT_EQ(again.objectsThere, 15u);
  EXPECT_EQ(again.pathsThere, 15u);

  const PushResult next = Run(second, web, [&](const std::string& name) { order.push_back(name); });
  EXPECT_EQ(VerifyProblems(web), "");
  EXPECT_EQ(next.objectsSent, 3u);  // outpost, version, dunes
  EXPECT_EQ(next.pathsCopied, 3u);
  EXPECT_EQ(next.pathsThere, 12u);
  // The file the second release drops stays for launchers still working from the first.
  EXPECT_TRUE(fs::exists(web / "Client/content/maps/canyon.bsp"));
  // Hard links: a path holds its object's inode, and the next release's rename left the old one alone.
  EXPECT_EQ(fs::hard_link_count(web / "Client/content/maps/dunes.bsp"), 2u);
  EXPECT_EQ(ReadFile(web / ("objects/" + Sha256Of(PatternBytes("outpost", 300000)))), PatternBytes("outpost", 300000));
}

TEST_F(Push, APushStoppedAtAnyStepLeavesAWholeReleaseLiveAndTheNextRunSendsOnlyWhatIsMissing) {
  Run(first, web);
  const fs::path before = folder / "before";
  fs::copy(web, before, fs::copy_options::recursive);
  size_t steps = 0;
  fs::copy(before, folder / "counted", fs::copy_options::recursive);
  Run(second, folder / "counted", [&](const std::string&) { ++steps; });
  ASSERT_GT(steps, 8u);

  for (size_t stop = 1; stop <= steps; ++stop) {
    SCOPED_TRACE("stopped after step " + std::to_string(stop));
    fs::remove_all(web);
    fs::copy(before, web, fs::copy_options::recursive);
    size_t step = 0;
    EXPECT_THROW(Run(second, web,
                     [&](const std::string& name) {
                       // At every moment the live list has every object it names.
                       EXPECT_EQ(LiveListProblems(web), "") << "after " << name;
                       if (++step == stop) throw std::runtime_error("stopped");
                     }),
                 std::runtime_error);
    const std::string live = ReadFile(web / "manifest.json");
    EXPECT_TRUE(live == ReadFile(first / "manifest.json") || live == ReadFile(second / "manifest.json"));

    // What the second run must still send: the objects missing, the paths not yet right.
    uint64_t missingObjects = 0;
    for (const auto& entry : fs::directory_iterator(second / "objects")) {
      if (!fs::exists(web / "objects" / entry.path().filename())) ++missingObjects;
    }
    const PushResult rest = Run(second, web);
    EXPECT_EQ(rest.objectsSent, missingObjects);
    EXPECT_EQ(rest.objectsSent + rest.objectsThere, 15u);
    EXPECT_EQ(VerifyProblems(web), "");
    EXPECT_EQ(ReadFile(web / "manifest.json"), ReadFile(second / "manifest.json"));
    EXPECT_TRUE(fs::exists(web / "releases/2.live.json"));
  }
}

TEST_F(Push, AReleaseThatDoesNotVerifyOrWouldGoBackIsRefusedBeforeAnythingReachesTheTarget) {
  ASSERT_EQ(Publish({"push", second.string(), web.string()}).exitCode, 0);
  const fs::path damaged = folder / "damaged";
  fs::copy(first, damaged, fs::copy_options::recursive);
  std::string outpost = ReadFile(damaged / "Client/content/maps/outpost.bsp");
  outpost[1000] ^= 1;
  fs::remove(damaged / "Client/content/maps/outpost.bsp");
  WriteFile(damaged / "Client/content/maps/outpost.bsp", outpost);

  // A release whose list names an object, in a key launchers do not know yet, that it lacks.
  const fs::path unknownKey = folder / "unknown-key";
  fs::copy(second, unknownKey, fs::copy_options::recursive);
  nlohmann::json list = nlohmann::json::parse(ReadFile(unknownKey / "manifest.json"));
  list["serial"] = 3;
  list["files"][0]["packed"] = {{"sha256", Sha256Of("not in the folder")}, {"size", 17}};
  WriteFile(unknownKey / "manifest.json", list.dump(2));
  releases.Sign(unknownKey);

  const fs::path sameSerial = releases.Build("same serial", 2, TypicalGameFiles());
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const RunResult otherKey = Publish({"keygen", (folder / "other.pem").string()});
  for (const Case& c : {
           Case{"a file changed after build", {"push", damaged.string(), web.string()}, "does not verify (see above); nothing was sent."},
           Case{"a signature by another key",
                {"push", second.string(), web.string(), "--keys", otherKey.out.substr(0, otherKey.out.find('\n'))},
                "does not verify (see above); nothing was sent."},
           Case{"an object named by a new key, missing",
                {"push", unknownKey.string(), web.string()},
                "The release list names \"objects/" + Sha256Of("not in the folder") +
                    "\" of 17 bytes, which the release folder does not hold; nothing was sent."},
           Case{"an older serial", {"push", first.string(), web.string()}, "has serial 2, above this release's 1"},
           Case{"the live serial with another list", {"push", sameSerial.string(), web.string()},
                "has this release's serial, 2, with another release list; nothing was sent."},
       }) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> target = Snapshot(web);
    const RunResult refused = Publish(c.arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    EXPECT_EQ(Snapshot(web), target);
  }
  // The object there, the same release goes up.
  WriteFile(unknownKey / "objects" / Sha256Of("not in the folder"), "not in the folder");
  EXPECT_EQ(Publish({"push", unknownKey.string(), web.string()}).exitCode, 0);
  EXPECT_EQ(ReadFile(web / "objects" / Sha256Of("not in the folder")), "not in the folder");
}

TEST_F(Push, OnlyALowerCaseDigestNamesAnObject) {
  // Launchers read objects/<64 lower-case hex digits> only: a digest in upper case names nothing.
  nlohmann::json list = nlohmann::json::parse(ReadFile(second / "manifest.json"));
  std::string upper = Sha256Of("upper");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, Sha256Of("upper"));
  list["files"][0]["later"] = {{"sha256", upper}, {"size", 5}};
  list["files"][1]["later"] = {{"sha256", Sha256Of("lower")}, {"size", 5}};
  const ReleaseNames names = NamedByRelease(CheckReleaseList(list.dump(2)));
  EXPECT_FALSE(names.objects.contains("objects/" + upper));
  EXPECT_TRUE(names.objects.contains("objects/" + Sha256Of("lower")));

  // So push asks the release folder for the one object only.
  WriteFile(second / "manifest.json", list.dump(2));
  WriteFile(second / "objects" / Sha256Of("lower"), "lower");
  releases.Sign(second);
  EXPECT_EQ(Publish({"push", second.string(), web.string()}).exitCode, 0);
  EXPECT_EQ(ReadFile(web / "objects" / Sha256Of("lower")), "lower");
  EXPECT_FALSE(fs::exists(web / "objects" / upper));
}

}  // namespace
}  // namespace vexa::publish
