// The window's background update over TLS, against the real nginx of tests/https/https_nginx.sh
// (skipped in any other run): the Download button installs the release and the Update button
// finds every file verified.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/text.h"
#include "engine/synchronize.h"
#include "tests/support/net_test_util.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"
#include "tests/ui/ui_harness.h"
#include "ui/control_ids.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

TEST(WindowHttpsTest, BackgroundUpdateInstallsOverTls) {
  if (test::Environment("VEXA_TLS_URL").empty()) GTEST_SKIP() << "run through tests/https/https_nginx.sh";
  // A release of its own below the servers' document root, whose launcher is this launcher.
  test::TestRelease release("4.0");
  release.SetLauncher({"1.1.1", "launcher build 1.1.1"});
  release.Set("content/maps/outpost.bsp", test::PatternBytes(2 << 20, 21));
  release.PublishTo(fs::path(ToWide(test::Environment("VEXA_TLS_ROOT"))) / L"vexa" / L"window");

  test::TempDir launcher;
  WindowOptions options = test::TestWindow::Options(launcher.path());
  options.releaseUrl = ToWide(test::Environment("VEXA_TLS_URL")) + L"window/";
  options.engine = &Synchronize;
  test::TestWindow window(options);

  window.Click(control::MainButton);
  ASSERT_TRUE(window.WaitForText(control::StatusLine, L"Ready to play.", 60000))
      << "status: " << window.Text(control::StatusLine) << ", detail: " << window.Text(control::DetailLine);
  EXPECT_EQ(window.Text(control::DetailLine), L"Your game files are up to date.");
  EXPECT_EQ(window.Text(control::VersionLabel), L"Game 4.0  \u00B7  Launcher 1.1.1");
  EXPECT_TRUE(release.InstalledIn(launcher / L"StarfoldAscend"));

  window.Click(control::MainButton);
  ASSERT_TRUE(window.WaitForText(control::DetailLine, L"All game files verified.", 60000))
      << "detail: " << window.Text(control::DetailLine);
}

}  // namespace
}  // namespace vexa
