// Colours and pictures: the static controls, the progress bar, the owner-drawn buttons with the
// accent rule, and the header band with and without artwork.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "ui/control_ids.h"
#include "ui/layout.h"

namespace vexa {
namespace {

using test::ClientPicture;
using test::ColourNear;
using test::TempDir;
using test::TestWindow;

constexpr Rgb WindowColour{0x14, 0x18, 0x1D};
constexpr Rgb Shade{0x0F, 0x14, 0x19};
constexpr Rgb Amber{0xF5, 0x9B, 0x46};

Rgb FromColorRef(COLORREF colour) { return {GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }

TEST(WindowColours, StaticControlsAndCheckBoxOnTheWindowColour) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  struct Case {
    int id;
    Rgb text;
  };
  for (const Case& c : {Case{control::StatusLine, {0xF0, 0xF2, 0xF4}}, Case{control::FolderLabel, {0xAD, 0xB7, 0xC1}}, Case{control::DetailLine, {0xAD, 0xB7, 0xC1}},
                        Case{control::VersionLabel, {0xAD, 0xB7, 0xC1}}, Case{control::SinglePlayerBox, {0xAD, 0xB7, 0xC1}}}) {
    SCOPED_TRACE(testing::Message() << "control " << c.id);
    HDC dc = GetDC(window.Control(c.id));
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(window.hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(window.Control(c.id))));
    EXPECT_TRUE(ColourNear(FromColorRef(GetTextColor(dc)), c.text));
    EXPECT_TRUE(ColourNear(FromColorRef(GetBkColor(dc)), WindowColour));
    LOGBRUSH logBrush{};
    ASSERT_NE(GetObjectW(brush, sizeof(logBrush), &logBrush), 0);
    EXPECT_TRUE(ColourNear(FromColorRef(logBrush.lbColor), WindowColour));
    ReleaseDC(window.Control(c.id), dc);
  }
}

TEST(WindowColours, ProgressBarInAmberOnSlate) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  EXPECT_TRUE(ColourNear(FromColorRef(static_cast<COLORREF>(SendMessageW(window.Control(control::ProgressBar), PBM_GETBARCOLOR, 0, 0))),
                         Amber));
  EXPECT_TRUE(ColourNear(FromColorRef(static_cast<COLORREF>(SendMessageW(window.Control(control::ProgressBar), PBM_GETBKCOLOR, 0, 0))),
                         {0x2D, 0x34, 0x3D}));
  EXPECT_EQ(SendMessageW(window.Control(control::ProgressBar), PBM_GETRANGE, TRUE, 0), 0) << "low limit";
  EXPECT_EQ(SendMessageW(window.Control(control::ProgressBar), PBM_GETRANGE, FALSE, 0), 100) << "high limit";
}

// Drawn, not only set: visual styles would draw the bar in the theme's colours instead.
TEST(WindowColours, ProgressBarIsDrawnInItsColours) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  SendMessageW(window.Control(control::ProgressBar), PBM_SETPOS, 50, 0);
  const ClientPicture bar = ClientPicture::OfClient(window.Control(control::ProgressBar));
  ASSERT_GT(bar.width(), 100);
  const int middle = bar.height() / 2;
  EXPECT_TRUE(ColourNear(bar.At(bar.width() / 4, middle), Amber));
  EXPECT_TRUE(ColourNear(bar.At(bar.width() * 3 / 4, middle), {0x2D, 0x34, 0x3D}));
}

// The check box, too, is drawn without visual styles, on the window colour.
TEST(WindowColours, CheckBoxIsDrawnOnTheWindowColour) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  const ClientPicture box = ClientPicture::OfClient(window.Control(control::SinglePlayerBox));
  ASSERT_GT(box.width(), 100);
  EXPECT_TRUE(ColourNear(box.At(box.width() - 2, 1), WindowColour));
  EXPECT_GT(box.CountNear({0xAD, 0xB7, 0xC1}, 12, 0, 0, box.width(), box.height()), 5) << "no label pixels";
}

struct ButtonCase {
  const char* name;
  bool ready;
  int id;
  UINT state;
  Rgb fill;
  Rgb text;
};

constexpr Rgb AccentText{0x14, 0x18, 0x1D};
constexpr Rgb LightText{0xF0, 0xF2, 0xF4};
constexpr Rgb MutedText{0xAD, 0xB7, 0xC1};

class OwnerDrawnButtonTest : public testing::TestWithParam<ButtonCase> {};

// The fill covers the rectangle; the text colour is the colour of the label's darkest or
// brightest pixels, wherever the rasteriser covers a pixel fully.
TEST_P(OwnerDrawnButtonTest, DrawsItsFillAndLabelColours) {
  const ButtonCase& c = GetParam();
  TempDir launcher;
  if (c.ready) test::MakeInstallation(launcher / L"StarfoldAscend");
  TestWindow window(TestWindow::Options(launcher.path()));
  const ClientPicture button = ClientPicture::OwnerDrawnButton(window.hwnd(), c.id, c.state);
  ASSERT_GT(button.width(), 10);
  EXPECT_TRUE(ColourNear(button.At(1, 1), c.fill));
  EXPECT_TRUE(ColourNear(button.At(button.width() - 2, button.height() - 2), c.fill));
  EXPECT_GT(button.CountNear(c.text, 12, 0, 0, button.width(), button.height()), 5)
      << "no label pixels in the text colour";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnerDrawnButtonTest,
    testing::Values(
        // Not installed: the main button carries the accent.
        ButtonCase{"NotInstalledMain", false, control::MainButton, 0, Amber, AccentText},
        ButtonCase{"NotInstalledMainPressed", false, control::MainButton, ODS_SELECTED, {0xFF, 0xB7, 0x68}, AccentText},
        ButtonCase{"NotInstalledPlay", false, control::PlayButton, 0, {0x2A, 0x31, 0x39}, LightText},
        ButtonCase{"NotInstalledPlayDisabled", false, control::PlayButton, ODS_DISABLED, {0x2B, 0x31, 0x39}, MutedText},
        ButtonCase{"ChangeFolder", false, control::ChangeFolderButton, 0, {0x2A, 0x31, 0x39}, LightText},
        ButtonCase{"ChangeFolderPressed", false, control::ChangeFolderButton, ODS_SELECTED, {0x3F, 0x4A, 0x55}, LightText},
        ButtonCase{"ChangeFolderFocused", false, control::ChangeFolderButton, ODS_FOCUS, {0x2A, 0x31, 0x39}, LightText},
        // Installed: Play carries it, the main button is an ordinary one.
        ButtonCase{"InstalledPlay", true, control::PlayButton, 0, Amber, AccentText},
        ButtonCase{"InstalledPlayPressed", true, control::PlayButton, ODS_SELECTED, {0xFF, 0xB7, 0x68}, AccentText},
        ButtonCase{"InstalledMain", true, control::MainButton, 0, {0x2A, 0x31, 0x39}, LightText},
        ButtonCase{"InstalledChangeFolder", true, control::ChangeFolderButton, 0, {0x2A, 0x31, 0x39}, LightText},
        // A disabled accent button is drawn disabled.
        ButtonCase{"InstalledPlayDisabled", true, control::PlayButton, ODS_DISABLED, {0x2B, 0x31, 0x39}, MutedText}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST(OwnerDrawnButton, FocusRectangleSitsThreePixelsInside) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));
  const ClientPicture plain = ClientPicture::OwnerDrawnButton(window.hwnd(), control::ChangeFolderButton, 0);
  const ClientPicture focused = ClientPicture::OwnerDrawnButton(window.hwnd(), control::ChangeFolderButton, ODS_FOCUS);
  // The dotted rectangle changes about every other pixel of its edge, and nothing outside it.
  auto changedInColumn = [&](int x) {
    int changed = 0;
    for (int y = 4; y < plain.height() - 4; ++y) changed += ColourNear(focused.At(x, y), plain.At(x, y)) ? 0 : 1;
    return changed;
  };
  EXPECT_EQ(changedInColumn(2), 0);
  EXPECT_GE(changedInColumn(3), (plain.height() - 8) / 3);
  EXPECT_EQ(changedInColumn(4), 0);
}

// --- the header -----------------------------------------------------------------------------

// Alpha blend of the header shade over a colour.
Rgb ShadeOver(Rgb base, int alpha) {
  auto mix = [&](int over, int under) { return static_cast<uint8_t>((over * alpha + under * (255 - alpha)) / 255); };
  return {mix(Shade.red, base.red), mix(Shade.green, base.green), mix(Shade.blue, base.blue)};
}

TEST(Header, WithoutArtworkShowsTheShadeOverTheWindowColourTheBarAndBothTexts) {
  TempDir launcher;
  TestWindow window(TestWindow::Options(launcher.path()));  // this executable has no artwork
  const ClientPicture picture = ClientPicture::OfClient(window.hwnd());
  ASSERT_EQ(picture.width(), 730);
  ASSERT_EQ(picture.height(), 526);

  // The gradient runs from alpha 245 at the left to alpha 12 at the right, whatever the row.
  EXPECT_TRUE(ColourNear(picture.At(0, 200), ShadeOver(WindowColour, 245), 2));
  EXPECT_TRUE(ColourNear(picture.At(729, 200), ShadeOver(WindowColour, 12), 2));
  EXPECT_TRUE(ColourNear(picture.At(365, 20), ShadeOver(WindowColour, 128), 3));
  // Below the band only the window colour.
  EXPECT_TRUE(ColourNear(picture.At(5, 242), WindowColour));
  EXPECT_TRUE(ColourNear(picture.At(720, 520), WindowColour));
  // The accent bar: 37 x 3 pixels at (30, 53).
  EXPECT_EQ(picture.CountNear(Amber, 0, 0, 0, 730, 242), 37 * 3);
  EXPECT_TRUE(ColourNear(picture.At(30, 53), Amber));
  EXPECT_TRUE(ColourNear(picture.At(66, 55), Amber));
  // The title in its colour below the bar, the subtitle below that.
  EXPECT_GT(picture.CountNear({0xF5, 0xF6, 0xF7}, 10, 25, 68, 400, 130), 300);
  EXPECT_GT(picture.CountNear({0xBE, 0xC8, 0xD2}, 10, 29, 132, 200, 165), 40);
  EXPECT_EQ(picture.CountNear({0xF5, 0xF6, 0xF7}, 10, 0, 0, 730, 60), 0);
}

TEST(Header, ArtworkFillsTheBandUnderTheShade) {
  TempDir launcher;
  const std::wstring launcherExe = test::LauncherPath().wstring();
  HMODULE resources =
      LoadLibraryExW(launcherExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(resources, nullptr);
  {
    WindowOptions options = TestWindow::Options(launcher.path());
    options.artworkModule = resources;
    TestWindow withArtwork(std::move(options));
    TestWindow plain(TestWindow::Options(launcher.path()));
    const ClientPicture picture = ClientPicture::OfClient(withArtwork.hwnd());
    const ClientPicture without = ClientPicture::OfClient(plain.hwnd());

    // The right half of the band, where the shade is light, shows the picture.
    int differing = 0;
    for (int y = 0; y < 242; y += 2) {
      for (int x = 365; x < 730; x += 2) differing += ColourNear(picture.At(x, y), without.At(x, y), 3) ? 0 : 1;
    }
    EXPECT_GT(differing, 365 / 2 * 121 / 2);
    // Below the band nothing changes, and the bar and title stay on top.
    EXPECT_TRUE(ColourNear(picture.At(5, 242), WindowColour));
    EXPECT_TRUE(ColourNear(picture.At(40, 54), Amber));
    EXPECT_GT(picture.CountNear({0xF5, 0xF6, 0xF7}, 10, 25, 68, 400, 130), 300);
  }
  FreeLibrary(resources);
}

struct BandCase {
  int imageWidth, imageHeight, clientWidth, headerHeight;
  int top, height;
};

class ArtworkBandTest : public testing::TestWithParam<BandCase> {};

TEST_P(ArtworkBandTest, KeepsAQuarterOfTheCutOffHeightAbove) {
  const BandCase& c = GetParam();
  const ArtworkBand band = ArtworkSourceBand(c.imageWidth, c.imageHeight, c.clientWidth, c.headerHeight);
  EXPECT_EQ(band.top, c.top);
  EXPECT_EQ(band.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Table, ArtworkBandTest,
                         testing::Values(
                             // The launcher's artwork at 96 and 144 DPI: rows 96 to 649.
                             BandCase{1672, 941, 730, 242, 96, 554}, BandCase{1672, 941, 1095, 363, 96, 554},
                             // A picture too flat for the band is drawn whole from its top.
                             BandCase{1000, 200, 730, 242, 0, 200},
                             // Exactly the band's shape: nothing cut off.
                             BandCase{730, 242, 730, 242, 0, 242}));

}  // namespace
}  // namespace vexa
