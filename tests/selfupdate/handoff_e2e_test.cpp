// The whole hand-off with the real launcher executable: copies of it in a test folder, a newer
// build (the same executable with bytes appended, so its digest differs and it still runs) on
// the in-process release server, and the three processes running on their own. P2 and P3 are
// started without inherited handles, so the tests look at files and processes, not output.
#include <windows.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "tests/selfupdate/handoff_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/message_box.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::RunChild;

class RealHandOff : public ::testing::Test {
 protected:
  ~RealHandOff() override { EXPECT_TRUE(test::WaitForProcessesBelow(dir.path())); }

  fs::path Install(const std::wstring& name) {
    const fs::path launcher = dir / name;
    test::WriteBytes(launcher, oldBuild);
    return launcher;
  }

  // The new build placed as the launcher's own first process would have left it.
  fs::path PlaceNewBuild(const fs::path& relative) {
    const fs::path build = dir / relative;
    test::WriteBytes(build, newBuild);
    return build;
  }

  std::vector<std::wstring> ApplyArguments(const fs::path& launcher, uint32_t processId, const char* mode) const {
    return {L"--apply-launcher-update", launcher.wstring(), std::to_wstring(processId),
            ToWide(test::Sha256Hex(oldBuild)), ToWide(test::Sha256Hex(newBuild)), ToWide(mode)};
  }

  test::TempDir dir;
  const std::string oldBuild = test::ReadBytes(test::LauncherPath());
  const std::string newBuild = oldBuild + "\nappended: the newer launcher build\n";
};

class CheckLauncher : public RealHandOff, public ::testing::WithParamInterface<const wchar_t*> {
 protected:
  CheckLauncher() {
    release.SetLauncher({"1.2.0", newBuild});
    release.Publish(server);
  }

  ChildResult Check(const fs::path& launcher) {
    return RunChild(launcher, {L"--check-launcher", server.BaseUrl()}, 120000);
  }

  test::ReleaseServer server;
  test::TestRelease release{"1.0.0"};
};

TEST_P(CheckLauncher, ReplacesTheLauncherFileAcrossThreeProcesses) {
  const fs::path launcher = Install(GetParam());
  const ChildResult first = Check(launcher);
  ASSERT_FALSE(first.timedOut);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, "Launcher update started.\r\n");
  EXPECT_EQ(first.exitCode, 0u);

  // P2 replaces the file and starts P3 before it ends; P3 removes the update folder and ends.
  ASSERT_TRUE(test::WaitForProcessesBelow(dir.path(), 60000)) << "the hand-off did not finish";
  EXPECT_EQ(test::FileDigest(launcher), test::Sha256Hex(newBuild));
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{GetParam()});

  // The replaced launcher runs, and is the listed build now.
  const ChildResult second = Check(launcher);
  EXPECT_EQ(second.out, "The launcher is up to date.\r\n");
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_EQ(server.RequestsFor("/vexa/VEXA-Launcher.exe").size(), 1u);
}

TEST_P(CheckLauncher, ABuildThatFailsItsDigestLeavesTheLauncherAlone) {
  const fs::path launcher = Install(GetParam());
  server.Put("/vexa/VEXA-Launcher.exe", std::string(newBuild.size(), 'x'));
  const ChildResult result = Check(launcher);
  EXPECT_EQ(result.err, "VEXA-Launcher.exe failed SHA-256 verification. Try the update again.\r\n");
  EXPECT_EQ(result.exitCode, 1u);
  ASSERT_TRUE(test::WaitForProcessesBelow(dir.path()));
  EXPECT_EQ(test::FileDigest(launcher), test::Sha256Hex(oldBuild));
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(LauncherNames, CheckLauncher, ::testing::Values(L"VEXA-Launcher.exe", L"MyLauncher.exe"),
                         [](const auto& info) {
                           std::string name = fs::path(info.param).stem().string();
                           std::erase(name, '-');
                           return name;
                         });

// The first process may take a moment to end (the window closing): P2 waits, then goes on.
TEST_F(RealHandOff, TheNewBuildWaitsForTheOldLauncherThenFinishesTheChain) {
  const fs::path launcher = Install(L"MyLauncher.exe");
  const fs::path build = PlaceNewBuild(L".vexa-launcher-update-31-7/VEXA-Launcher.exe");
  test::HeldProcess earlier;
  auto applied = std::async(std::launch::async, [&] {
    return RunChild(build, ApplyArguments(launcher, earlier.processId(), "quiet"), 120000);
  });
  earlier.Release();
  const ChildResult result = applied.get();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0u);
  ASSERT_TRUE(test::WaitForProcessesBelow(dir.path(), 60000));
  EXPECT_EQ(test::FileDigest(launcher), test::Sha256Hex(newBuild));
  EXPECT_EQ(test::EntryNames(dir.path()), std::vector<std::wstring>{L"MyLauncher.exe"});
}

TEST_F(RealHandOff, ALauncherFileChangedDuringTheWaitIsNotReplaced) {
  const fs::path launcher = Install(L"MyLauncher.exe");
  const fs::path build = PlaceNewBuild(L".vexa-launcher-update-31-7/VEXA-Launcher.exe");
  test::HeldProcess earlier;
  auto applied = std::async(std::launch::async, [&] {
    return RunChild(build, ApplyArguments(launcher, earlier.processId(), "quiet"), 120000);
  });
  test::WriteBytes(launcher, "changed while the old launcher was still running");
  earlier.Release();
  const ChildResult result = applied.get();
  EXPECT_EQ(result.err,
            "The launcher file changed while the update was running. Open the launcher to check again.\r\n");
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(test::ReadBytes(launcher), "changed while the old launcher was still running");
  EXPECT_EQ(test::EntryNames(build.parent_path()), std::vector<std::wstring>{L"VEXA-Launcher.exe"});
}

// The earlier process never ends here: a refusal that came after the wait would take 30 s.
TEST_F(RealHandOff, AWrongLocationIsRefusedBeforeWaiting) {
  const fs::path launcher = Install(L"MyLauncher.exe");
  test::HeldProcess earlier;
  const std::string message = "Invalid launcher update location.\r\n";
  for (const wchar_t* relative : {L"download/VEXA-Launcher.exe", L".vexa-launcher-update-5-6/Other.exe",
                                  L".vexa-launcher-update-5-7/vexa-launcher.exe",
                                  L"sub/.vexa-launcher-update-5-8/VEXA-Launcher.exe"}) {
    SCOPED_TRACE(fs::path(relative).string());
    const fs::path build = PlaceNewBuild(relative);
    const ChildResult result = RunChild(build, ApplyArguments(launcher, earlier.processId(), "quiet"), 20000);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(test::FileDigest(launcher), test::Sha256Hex(oldBuild));
    EXPECT_EQ(test::EntryNames(build.parent_path()), std::vector<std::wstring>{build.filename()});
  }
  // The clean-up mode removes only an update folder beside its own executable.
  const fs::path elsewhere = PlaceNewBuild(L"sub/.vexa-launcher-update-5-9/VEXA-Launcher.exe").parent_path();
  const ChildResult clean = RunChild(
      launcher, {L"--clean-launcher-update", elsewhere.wstring(), std::to_wstring(earlier.processId())}, 20000);
  ASSERT_FALSE(clean.timedOut);
  EXPECT_EQ(clean.err, message);
  EXPECT_EQ(clean.exitCode, 1u);
  EXPECT_TRUE(fs::exists(elsewhere / L"VEXA-Launcher.exe"));
}

TEST_F(RealHandOff, InReopenModeAFailureIsShownInTheUpdateMessageBox) {
  const fs::path launcher = Install(L"MyLauncher.exe");
  const fs::path build = PlaceNewBuild(L"download/VEXA-Launcher.exe");
  test::EndedProcess earlier;
  auto box = std::async(std::launch::async, [] { return test::TakeMessageBox(L"VEXA Launcher update"); });
  const ChildResult result = RunChild(build, ApplyArguments(launcher, earlier.processId(), "reopen"), 60000);
  const auto text = box.get();
  ASSERT_TRUE(text.has_value()) << "no message box appeared";
  EXPECT_EQ(*text, L"Invalid launcher update location.");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(test::FileDigest(launcher), test::Sha256Hex(oldBuild));
}

}  // namespace
}  // namespace vexa
