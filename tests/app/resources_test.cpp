// The resources compiled into VEXA-Launcher.exe, read back from the built file.
#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace vexa {
namespace {

// The key names the U.S. English, Unicode string table (0409 and 04b0). VerQueryValueW returns a
// pointer into block, so the text is copied out before block can go away. A missing or empty
// string becomes "(missing)", which then shows up in the failed comparison.
std::wstring VersionString(const std::string& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) return L"(missing)";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Resources, VersionBlock) {
  const std::wstring path = test::LauncherPath().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  // Must be as large as the size call reported; the pointers that VerQueryValueW hands out later
  // point into this buffer.
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  EXPECT_EQ(VersionString(block, L"FileDescription"), L"VEXA Game Launcher");
  EXPECT_EQ(VersionString(block, L"FileVersion"), L"1.1.1");
  EXPECT_EQ(VersionString(block, L"ProductVersion"), L"1.1.1");
  EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"VEXA-Launcher.exe");
  EXPECT_EQ(VersionString(block, L"ProductName"), L"Starfold Ascend");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 1u);
  EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 1u);
}

class LauncherImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the launcher runs no code and loads none of its imports, yet its resources
    // can be read.
    module_ = LoadLibraryExW(test::LauncherPath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // googletest calls TearDown even after the ASSERT in SetUp has failed, and then there is no
    // module to free.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Gives an empty string for a resource that is not found, so the tests check the size before
  // they look inside. The bytes are copied because the locked memory belongs to the module.
  std::string Resource(LPCWSTR name, LPCWSTR type) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return std::string(bytes, SizeofResource(module_, found));
  }
  HMODULE module_ = nullptr;
};

TEST_F(LauncherImage, ManifestAsksForCommonControlsSixAndPerMonitorDpi) {
  // Type 24 is RT_MANIFEST, and 1 is the ID under which Windows looks for an executable's
  // manifest.
  const std::string manifest = Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_FALSE(manifest.empty());
  for (const char* part : {"name=\"VEXA.GameLauncher\"", "version=\"1.0.0.0\"", "processorArchitecture=\"amd64\"",
                           "Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "level=\"asInvoker\"",
                           ">PerMonitorV2<", "<longPathAware", ">true</longPathAware>"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST_F(LauncherImage, ArtworkIsAPngOf1672By941) {
  const std::string png = Resource(MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(10));
  // The width and height end at byte 24: 8 bytes of signature, 4 of chunk length, 4 of "IHDR",
  // then two numbers of 4 bytes each.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // PNG stores numbers with the high byte first. The uint8_t casts prevent sign extension: 1672 is
  // 0x0688, and 0x88 as a signed char would fill the upper bytes with ones.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 1672u);
  EXPECT_EQ(be32(20), 941u);
}

}  // namespace
}  // namespace vexa
