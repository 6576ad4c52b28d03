// prune on a folder target: the last N releases kept whole (a push in progress too), what only
// older releases named removed, not before their lists have outlived their cache lifetime and
// the margin, and a target whose live list push never recorded left alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "target_test_support.h"
#include "tools/publish/upload/folder_target.h"
#include "tools/publish/upload/prune.h"
#include "tools/publish/upload/push.h"

namespace vexa::publish {
namespace {

using namespace test;

constexpr int64_t Start = 1800000000;

class Prune : public testing::Test {
 protected:
  void Push(const fs::path& release, int64_t at, const std::function<void(const std::string&)>& step = {}) {
    PushRequest request;
    request.releaseFolder = release;
    request.jobs = 1;
    request.now = [at] { return at; };
    request.afterPut = step;
    CapturedConsole captured;
    PushRelease(request, FolderTarget(web), captured.console);
  }

  PruneResult Run(uint64_t keep, int64_t at, bool dryRun = false) {
    PruneRequest request;
    request.keep = keep;
    request.dryRun = dryRun;
    request.marginSeconds = 10;
    request.now = [at] { return at; };
    CapturedConsole captured;
    return PruneTarget(request, FolderTarget(web), captured.console);
  }

  // The names a release folder puts on its target: its objects and paths (its record aside).
  static std::set<std::string> NamesOf(const fs::path& release) {
    std::set<std::string> names;
    for (const auto& [name, digest] : Snapshot(release)) names.insert(name);
    return names;
  }

  // Every object of the release folder is on the target with its bytes, and with paths, every file.
  void ExpectWhole(const fs::path& release, bool paths) {
    for (const auto& [name, digest] : Snapshot(release)) {
      if (name == "manifest.json" || name == "manifest.json.sig" || (!paths && !name.starts_with("objects/"))) continue;
      EXPECT_TRUE(fs::exists(web / name) && Sha256Of(ReadFile(web / name)) == digest) << release << ": " << name;
    }
  }

  TempFolder folder;
  SignedReleases releases{folder.path()};
  fs::path web = [this] {
    fs::create_directories(folder / "www");
    return folder / "www/vexa";
  }();
};

TEST_F(Prune, KeepsTheLastReleasesAndAPushInProgressWholeAndRemovesWhatOnlyOlderOnesNamed) {
  std::map<std::string, std::string> files = TypicalGameFiles();
  files["content/maps/canyon.bsp"] = PatternBytes("canyon", 200000);
  const fs::path first = releases.Build("r1", 1, files);
  files.erase("content/maps/canyon.bsp");
  files["content/maps/outpost.bsp"] = PatternBytes("outpost 2", 300000);
  const fs::path second = releases.Build("r2", 2, files);
  files["content/maps/outpost.bsp"] = PatternBytes("outpost 3", 300000);
  const fs::path third = releases.Build("r3", 3, files);
  // The third release names one more object, in a key launchers do not read yet.
  nlohmann::json list = nlohmann::json::parse(ReadFile(third / "manifest.json"));
  list["files"][1]["packed"] = {{"sha256", Sha256Of("packed bytes")}, {"size", 12}};
  WriteFile(third / "manifest.json", list.dump(2));
  WriteFile(third / "objects" / Sha256Of("packed bytes"), "packed bytes");
  releases.Sign(third);

  Push(first, Start);
  Push(second, Start + 100);
  Push(third, Start + 200);

  // The first release's files are gone once caches may no longer hand out its list: 60 s after
  // the second went live, with the 10 s margin.
  std::set<std::string> expected;
  for (const std::string& name : NamesOf(first)) {
    if (!NamesOf(second).contains(name) && !NamesOf(third).contains(name)) expected.insert(name);
  }
  expected.insert({"releases/1.json", "releases/1.json.sig", "releases/1.live.json"});
  ASSERT_TRUE(expected.contains("Client/content/maps/canyon.bsp"));
  const std::map<std::string, std::string> target = Snapshot(web);
  const PruneResult dry = Run(2, Start + 169, /*dryRun=*/true);
  EXPECT_EQ(std::set<std::string>(dry.files.begin(), dry.files.end()), expected);
  EXPECT_EQ(Snapshot(web), target);
  try {
    Run(2, Start + 169);
    ADD_FAILURE() << "pruned before the first release's list had outlived its cache lifetime and the margin";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Not yet"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("in 1 s. Nothing was removed."), std::string::npos) << error.what();
  }
  EXPECT_EQ(Snapshot(web), target);

  const PruneResult pruned = Run(2, Start + 170);
  EXPECT_EQ(pruned.kept, (std::vector<uint64_t>{3, 2}));
  EXPECT_EQ(pruned.removed, std::vector<uint64_t>{1});
  for (const std::string& name : expected) EXPECT_FALSE(fs::exists(web / name)) << name;
  ExpectWhole(second, false);
  ExpectWhole(third, true);
  EXPECT_EQ(VerifyProblems(web), "");

  // A fourth release stopped after its objects: a push in progress, which prune keeps whole.
  files["content/maps/outpost.bsp"] = PatternBytes("outpost 4", 300000);
  const fs::path fourth = releases.Build("r4", 4, files);
  EXPECT_THROW(Push(fourth, Start + 300,
                    [](const std::string& name) {
                      if (!name.starts_with("objects/") && !name.starts_with("releases/")) throw std::runtime_error("stopped");
                    }),
               std::runtime_error);
  EXPECT_THROW(Run(1, Start + 200 + 60 + 9), std::runtime_error);  // the third went live at +200
  const PruneResult keepOne = Run(1, Start + 300);
  EXPECT_EQ(keepOne.kept, (std::vector<uint64_t>{4, 3}));
  EXPECT_EQ(keepOne.removed, std::vector<uint64_t>{2});
  ExpectWhole(third, false);  // its paths were on their way to the fourth's bytes
  EXPECT_EQ(LiveListProblems(web), "");
  for (const auto& entry : fs::directory_iterator(fourth / "objects")) {
    EXPECT_TRUE(fs::exists(web / "objects" / entry.path().filename())) << entry.path();
  }
  EXPECT_FALSE(fs::exists(web / ("objects/" + Sha256Of(PatternBytes("outpost 2", 300000)))));
  EXPECT_EQ(Run(1, Start + 300).files, std::vector<std::string>{});
}

TEST_F(Prune, ATargetWhoseLiveListPushNeverRecordedIsLeftAlone) {
  const fs::path first = releases.Build("r1", 1, TypicalGameFiles());
  fs::copy(first, web, fs::copy_options::recursive);  // uploaded by hand
  try {
    Run(1, Start);
    ADD_FAILURE() << "pruned a target without a record of its live list";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("is not recorded under releases/"), std::string::npos) << error.what();
  }
  // The next push records the list it finds live, so prune knows what that release names.
  std::map<std::string, std::string> files = TypicalGameFiles();
  files["content/version.inf"] = "version=2";
  Push(releases.Build("r2", 2, files), Start + 100);
  const nlohmann::json found = nlohmann::json::parse(ReadFile(web / "releases/1.live.json"));
  EXPECT_EQ(found["foundLive"], true);
  EXPECT_EQ(Run(2, Start + 100).files, std::vector<std::string>{});
  const PruneResult pruned = Run(1, Start + 100 + 70);
  EXPECT_EQ(pruned.removed, std::vector<uint64_t>{1});
  EXPECT_FALSE(fs::exists(web / ("objects/" + Sha256Of("version=1"))));
  EXPECT_EQ(VerifyProblems(web), "");
}

}  // namespace
}  // namespace vexa::publish
