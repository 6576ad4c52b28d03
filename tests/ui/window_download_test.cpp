// The window running the real engine against the in-process release server: a download paused
// in the middle keeps what it staged, and the next press of the main button finishes the
// installation from there with every file verified.
#include <windows.h>

#include <gtest/gtest.h>

#include "engine/synchronize.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"
#include "tests/ui/ui_harness.h"
#include "tests/support/sizes.h"
#include "ui/control_ids.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestWindow;

using namespace test::controls;
using test::MiB;

class WindowDownloadTest : public testing::Test {
 protected:
  // The window always offers the release list to the launcher self-update first; this one
  // publishes the running launcher's own version, so nothing is replaced.
  WindowDownloadTest() : release_("2.0") { release_.SetLauncher({"1.1.1", "launcher build 1.1.1"}); }

  WindowOptions Options() {
    WindowOptions options = TestWindow::Options(launcher_.path());
    options.releaseUrl = server_.BaseUrl();
    options.engine = &Synchronize;
    return options;
  }
  fs::path Folder() const { return launcher_ / L"StarfoldAscend"; }
  fs::path Staged(const std::wstring& path) const { return Folder() / L".vexa-launcher" / L"staging" / path; }

  TempDir launcher_;
  test::ReleaseServer server_;
  test::TestRelease release_;
};

TEST_F(WindowDownloadTest, PausedDownloadResumesAndFinishesWithEveryFileVerified) {
  release_.Set("content/sound/big.vpk", std::string(3 * MiB, 's'));
  release_.Publish(server_);
  const std::string big = release_.ServerPath("content/sound/big.vpk");
  server_.SetBehavior(big, {.stallAfter = MiB, .times = 1});
  TestWindow window(Options());
  EXPECT_EQ(window.Text(MainButton), L"Download");

  window.Click(MainButton);
  test::PumpUntil([&] { return server_.StalledCount() == 1 || window.Text(MainButton) != L"Pause"; }, 60000);
  ASSERT_EQ(server_.StalledCount(), 1u) << "status: " << window.Text(Status) << ", detail: " << window.Text(Detail);
  // The other files finish meanwhile; the detail line names whichever file reported last.
  ASSERT_TRUE(test::PumpUntil([&] { return window.Text(Detail).ends_with(L" downloaded"); }, 20000))
      << "detail: " << window.Text(Detail);
  EXPECT_EQ(window.Text(Status), L"Downloading and preparing game files\u2026");
  EXPECT_NE(window.Text(Detail).find(L"  \u00B7  "), std::wstring::npos);

  // Everything sent before the stall reaches the staging folder.
  ASSERT_TRUE(test::PumpUntil([&] {
    std::error_code error;
    return fs::file_size(Staged(L"content/sound/big.vpk"), error) >= MiB;
  }));

  // Pause, and let the stalled transfer go on so that its worker gets to its next check.
  window.Click(MainButton);
  EXPECT_FALSE(window.Enabled(MainButton));
  EXPECT_EQ(window.Text(MainButton), L"Pause");
  server_.ReleaseStalls();
  ASSERT_TRUE(window.WaitForText(Status, L"Download paused.", 60000)) << "status: " << window.Text(Status);
  EXPECT_EQ(window.Text(Detail), L"Paused. Your downloads will continue when you retry.");
  EXPECT_EQ(window.Text(MainButton), L"Download");
  EXPECT_TRUE(window.Enabled(MainButton));
  const uint64_t staged = fs::file_size(Staged(L"content/sound/big.vpk"));
  ASSERT_GE(staged, MiB);
  ASSERT_LT(staged, 3 * MiB);

  server_.ClearRequests();
  window.Click(MainButton);
  ASSERT_TRUE(window.WaitForText(Status, L"Ready to play.", 60000));
  EXPECT_EQ(window.Text(Detail), L"Your game files are up to date.");
  EXPECT_EQ(window.Text(Version), L"Game 2.0  \u00B7  Launcher 1.1.1");
  EXPECT_EQ(window.ProgressPosition(), 100);
  EXPECT_EQ(window.Text(MainButton), L"Update");
  EXPECT_TRUE(window.Enabled(PlayButton));
  EXPECT_TRUE(release_.InstalledIn(Folder()));
  const auto resumed = server_.RequestsFor(big);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].Header("Range").value_or(""), "bytes=" + std::to_string(staged) + "-");

  // A second run finds nothing to do.
  window.Click(MainButton);
  ASSERT_TRUE(window.WaitForText(Detail, L"All game files verified.", 60000));
  EXPECT_EQ(window.Text(Status), L"Ready to play.");
}

TEST_F(WindowDownloadTest, ServerFailureIsShownAsAFailedUpdate) {
  release_.Publish(server_);
  server_.SetBehavior("/vexa/manifest.json", {.status = 500});
  TestWindow window(Options());
  window.Click(MainButton);
  ASSERT_TRUE(window.WaitForText(Status, L"Download or update failed.", 60000));
  EXPECT_EQ(window.Text(Detail), L"The game download server returned HTTP 500 for manifest.json.");
  EXPECT_EQ(window.Text(MainButton), L"Download");
}

}  // namespace
}  // namespace vexa
