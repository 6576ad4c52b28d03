// The launcher built with the fast check (VEXA-Launcher-FastCheck, tests/e2e/CMakeLists.txt):
// `--sync` trusts what the last check recorded, `--sync ... --verify` hashes every file, and the
// usage text names the switch. (The product launcher's refusal of the switch is app/'s test.)
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/kept_time.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::RunChild;
using test::TempDir;
using test::TestRelease;

// Runs the launcher as a child process and compares its exit code and text exactly. The first test
// syncs one folder repeatedly from a local server, so each run depends on the files and record the
// previous one left. The second gives too few arguments and expects the usage text.
fs::path FastCheckLauncher() { return test::ExecutableFolder() / L"VEXA-Launcher-FastCheck.exe"; }

// For a run with nothing to do this gives "version=2026.12.1, updatedFiles=0, downloadedBytes=0"
// and a CRLF.
std::string FastCheckReport(const TestRelease& release, uint64_t files, uint64_t bytes) {
  return "version=" + release.version() + ", updatedFiles=" + std::to_string(files) +
         ", downloadedBytes=" + std::to_string(bytes) + "\r\n";
}

TEST(FastCheckCommand, VerifyFindsWhatTheFastCheckTrusted) {
  TempDir temp;
  test::ReleaseServer server;
  TestRelease release("2026.12.1");
  const std::string sound = "content/sound/ambience.vpk";
  release.Set(sound, std::string(1 << 20, 'a'));
  release.Publish(server);
  const fs::path folder = temp / L"Starfold Ascend";
  // Returns the output for the caller to compare; the checks are EXPECT because ASSERT needs a
  // function returning void.
  const auto sync = [&](std::vector<std::wstring> more) {
    std::vector<std::wstring> arguments{L"--sync", folder.wstring(), server.BaseUrl()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const test::ChildResult result = RunChild(FastCheckLauncher(), arguments, 120000);
    EXPECT_EQ(result.exitCode, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  };
  EXPECT_EQ(sync({}), FastCheckReport(release, release.files().size(), release.TotalBytes()));
  EXPECT_TRUE(fs::is_regular_file(folder / L".vexa-launcher" / L"check-record.bin"));

  test::OverwriteKeepingTime(folder / L"content" / L"sound" / L"ambience.vpk", "changed");
  // Must run before the --verify run, which repairs the file and would leave nothing to overlook.
  EXPECT_EQ(sync({}), FastCheckReport(release, 0, 0));
  // Only the altered file is fetched again, whole: 1 << 20 = 1048576 bytes.
  EXPECT_EQ(sync({L"--verify"}), FastCheckReport(release, 1, release.Bytes(sound).size()));
  EXPECT_TRUE(release.InstalledIn(folder));
}

TEST(FastCheckCommand, TheUsageTextNamesTheSwitch) {
  // The folder after --sync is left out, which ends in exit code 2.
  const test::ChildResult result = RunChild(FastCheckLauncher(), {L"--sync"});
  EXPECT_EQ(result.exitCode, 2u);
  EXPECT_EQ(result.err,
            "Usage: VEXA-Launcher.exe --check-launcher, --sync <folder> [--verify], or --play <folder> "
            "[--single-player]\r\n");
}

}  // namespace
}  // namespace vexa
