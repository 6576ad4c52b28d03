/*
 * Checks how a game folder given as text is resolved, how links on a path are refused, and when a
 * folder has its required files or may take a new installation. Refusals are compared as text:
 * ErrorOf runs a call and gives its message. Most tests call the functions directly on a temporary
 * folder. CheckNewInstallFolder depends on where the running executable lies, so Probe writes a
 * release to a JSON file, starts a copy of this program beside it, and reads the outcome from a
 * marked line that the disabled probe test prints.
 */
#include "core/folder_checks.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/path_rules.h"
#include "core/release_list.h"
#include "core/text.h"
#include "tests/core/core_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_dir.h"

namespace vexa {
namespace {

using nlohmann::json;
using test::ErrorOf;
using test::FileEntry;
using test::TempDir;
using test::WriteBytes;

using test::Valid;
constexpr char LinkRefused[] = "Choose an installation folder without junctions or symbolic links.";
constexpr char NotLocal[] = "Choose a game folder on a local drive.";

// Takes the text by value, so the caller's string keeps its backslashes.
std::wstring WithForwardSlashes(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  return text;
}

// Sets the process's current directory for the lifetime of the object.
class CurrentDirectory {
 public:
  // The old folder is read in the initializer list, before the body changes it.
  explicit CurrentDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Windows does not let a process's current folder be removed. An object local to a test body is
  // destroyed before the fixture's dir_, so the process has left the folder by then.
  ~CurrentDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// A fresh temporary folder for each test. link_ is declared after dir_ and so destroyed first,
// while the folder that holds the link still exists.
class FolderTest : public ::testing::Test {
 protected:
  // base\link -> base\target, holding target\inside.txt.
  void MakeLink() {
    std::filesystem::create_directories(dir_ / L"target");
    WriteBytes(dir_ / L"target\\inside.txt", "x");
    link_ = test::DirectoryLink::Make(dir_ / L"link", dir_ / L"target");
    if (!link_) GTEST_SKIP() << "no directory links here";
  }
  // Writes the required files except the one named, so a test can put something else at that path.
  // The name must be spelled as in RequiredGameFiles, or nothing is left out.
  void WriteRequiredFiles(std::string_view except = {}) {
    for (std::string_view required : RequiredGameFiles) {
      if (required != except) WriteBytes(dir_ / ToWide(required), "x");
    }
  }

  TempDir dir_;
  std::unique_ptr<test::DirectoryLink> link_;
};

TEST_F(FolderTest, ResolveGivesOneCanonicalForm) {
  const std::wstring base = dir_.path().native();
  const std::filesystem::path expected = base + L"\\Games\\SA";
  // Spellings of one folder: trailing, doubled and forward slashes, and dot components. In the
  // last one the two ".." cancel Z and Y, which leaves Games\SA.
  const std::wstring texts[] = {
      base + L"\\Games\\SA",
      base + L"\\Games\\SA\\",
      base + L"\\Games\\SA\\\\\\",
      WithForwardSlashes(base + L"\\Games\\SA"),
      WithForwardSlashes(base + L"\\Games\\SA\\"),
      base + L"\\Games\\.\\SA",
      base + L"\\Games\\X\\..\\SA",
      base + L"\\\\Games\\\\SA",
      base + L"\\.\\Games\\Y\\Z\\..\\..\\SA\\.",
  };
  for (const std::wstring& text : texts) {
    // The native strings are compared because path equality works by components and would accept a
    // forward slash left in the result.
    EXPECT_EQ(ResolveGameFolder(text).native(), expected.native()) << ToUtf8(text);
  }
  // The folder does not exist: the link check stops at the first missing component.
  EXPECT_FALSE(std::filesystem::exists(expected));
}

TEST_F(FolderTest, ResolveTakesRelativeTextAgainstTheCurrentDirectory) {
  const CurrentDirectory current(dir_.path());
  EXPECT_EQ(ResolveGameFolder(L"Games\\SA").native(), (dir_.path().native() + L"\\Games\\SA"));
  // The ".." climbs out of the temporary folder, so the result lies beside it, under its parent.
  EXPECT_EQ(ResolveGameFolder(L"..\\Other").native(), (dir_.path().parent_path().native() + L"\\Other"));
}

TEST_F(FolderTest, ResolveRefusesWhatIsNotAFolderOnADrive) {
  struct Case {
    std::wstring text;
    const char* expected;
  };
  const Case cases[] = {
      {L"", "Choose an installation folder."},
      {L"C:\\", NotLocal},
      {L"C:/", NotLocal},
      {L"Z:\\", NotLocal},
      {L"C:\\users\\..", NotLocal},
      {L"\\\\server\\share\\SA", NotLocal},
      {L"//server/share/SA", NotLocal},
      {L"\\\\?\\C:\\SA", NotLocal},
      {L"\\\\.\\C:\\SA", NotLocal},
      {L"\\\\?\\UNC\\server\\share\\SA", NotLocal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ResolveGameFolder(c.text); }), c.expected) << ToUtf8(c.text);
  }
}

TEST_F(FolderTest, LinksAnywhereOnThePathAreRefused) {
  MakeLink();
  const auto link = dir_ / L"link";
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* expected;
  };
  // The link may be the last component or lie higher up. link\SA does not exist, yet it is
  // refused, because the link is met before the missing part. HasRegularFile throws here instead
  // of answering false, both for a link in its folder argument and for one in the release path.
  // The last case reaches the same file by its real path and passes, so the link is what is
  // refused.
  const Case cases[] = {
      {"the folder itself", [&] { ResolveGameFolder(link.native()); }, LinkRefused},
      {"the folder with a trailing separator", [&] { ResolveGameFolder(link.native() + L"\\"); }, LinkRefused},
      {"below the link", [&] { ResolveGameFolder(link.native() + L"\\SA"); }, LinkRefused},
      {"a file behind the link", [&] { EnsureNoReparsePoints(link / L"inside.txt"); }, LinkRefused},
      {"the link as last component", [&] { EnsureNoReparsePoints(link); }, LinkRefused},
      {"a required-file check through it", [&] { HasRegularFile(link, "inside.txt"); }, LinkRefused},
      {"a release path through it", [&] { HasRegularFile(dir_.path(), "link/inside.txt"); }, LinkRefused},
      {"the link's target", [&] { EnsureNoReparsePoints(dir_ / L"target\\inside.txt"); }, Valid},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.expected) << c.name;
}

TEST_F(FolderTest, EnsureNoReparsePointsStopsWhereNothingCanBeBelow) {
  WriteBytes(dir_ / L"file.txt", "x");
  struct Case {
    std::filesystem::path path;
    const char* expected;
  };
  // A missing component or a plain file ends the walk without an error, since no link can lie
  // below it. The "<" is not allowed in Windows names and gives error 123, which shows that a
  // failure other than "not found" is reported and not taken for a missing folder.
  const Case cases[] = {
      {dir_ / L"missing\\deeper\\file.txt", Valid},
      {dir_ / L"file.txt", Valid},
      {dir_ / L"file.txt\\below", Valid},
      {dir_ / L"bad<name\\file.txt", "Unable to access the game or launcher folder (Windows error 123)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { EnsureNoReparsePoints(c.path); }), c.expected) << c.path.string();
  }
}

TEST_F(FolderTest, HasRegularFile) {
  WriteBytes(dir_ / L"sub\\file.txt", "x");
  std::filesystem::create_directories(dir_ / L"folder.txt");
  struct Case {
    const char* name;
    bool expected;
  };
  // Release paths use forward slashes and match without regard to case. A folder with a file's
  // name does not count, and a missing parent folder gives false, not an error.
  const Case cases[] = {
      {"sub/file.txt", true},    {"SUB/File.TXT", true},   {"folder.txt", false},
      {"sub/missing.txt", false}, {"missing/file.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasRegularFile(dir_.path(), c.name), c.expected) << c.name;
}

TEST_F(FolderTest, HasRequiredGameFiles) {
  EXPECT_FALSE(HasRequiredGameFiles(dir_.path()));
  // With one file left out the answer must still be false, so finding the other files is not
  // enough.
  WriteRequiredFiles("bin/steam_api64.dll");
  EXPECT_FALSE(HasRequiredGameFiles(dir_.path()));
  // A folder in the place of the missing file must not satisfy the check.
  std::filesystem::create_directories(dir_ / L"bin\\steam_api64.dll");
  EXPECT_FALSE(HasRequiredGameFiles(dir_.path()));
  // The folder has to go first, because a file cannot be created under a name that a folder holds.
  std::filesystem::remove(dir_ / L"bin\\steam_api64.dll");
  WriteBytes(dir_ / L"bin\\steam_api64.dll", "x");
  EXPECT_TRUE(HasRequiredGameFiles(dir_.path()));
}

TEST_F(FolderTest, HasRequiredGameFilesRefusesALinkOnTheWay) {
  WriteRequiredFiles();
  // The required files stay reachable through the link made next, so the refusal can come from the
  // link alone and not from a missing file.
  std::filesystem::rename(dir_ / L"bin", dir_ / L"real-bin");
  const auto link = test::DirectoryLink::Make(dir_ / L"bin", dir_ / L"real-bin");
  if (!link) GTEST_SKIP() << "no directory links here";
  EXPECT_EQ(ErrorOf([&] { HasRequiredGameFiles(dir_.path()); }), LinkRefused);
}

// The compare phase's remembering link check refuses exactly what EnsureNoReparsePoints refuses,
// the first time and when it meets the same folders again.
TEST_F(FolderTest, LinkCheckedFoldersRefuseWhatEnsureNoReparsePointsRefuses) {
  MakeLink();
  WriteBytes(dir_ / L"plain" / L"file.vpk", "x");
  WriteBytes(dir_ / L"plain" / L"deeper" / L"file.vpk", "x");
  struct Case {
    const wchar_t* path;
    bool refused;
  };
  // The list mixes both slash forms, missing folders, a path below a file and a ".." that leads
  // into the link. plain\deeper\file.vpk comes back after the refused paths, to show that a
  // refusal does not spoil the folders already accepted.
  const std::vector<Case> cases = {
      {L"plain\\file.vpk", false},
      {L"plain/deeper/file.vpk", false},
      {L"plain\\missing\\file.vpk", false},
      {L"plain\\file.vpk\\below-a-file", false},
      {L"missing\\deeper\\file.vpk", false},
      {L"link", true},
      {L"link\\inside.txt", true},
      {L"plain\\..\\link\\inside.txt", true},
      {L"plain\\deeper\\file.vpk", false},
      {L"link\\missing", true},
  };
  // One object serves both rounds, so the second round is answered with the folders of the first
  // already met. A refusal must be repeated then, not forgotten.
  LinkCheckedFolders folders;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::filesystem::path(c.path).string() + " in round " + std::to_string(round));
      const std::filesystem::path path = dir_ / c.path;
      const std::string expected = c.refused ? LinkRefused : test::NoError;
      EXPECT_EQ(ErrorOf([&] { EnsureNoReparsePoints(path); }), expected);
      EXPECT_EQ(ErrorOf([&] { folders.Ensure(path); }), expected);
    }
  }
  // A folder found missing is not looked at again during the phase.
  EXPECT_FALSE(folders.EnsureParent(dir_ / L"missing" / L"deeper" / L"file.vpk"));
  // The counterpart of the line above: true where the parent folder exists, false where it is
  // missing, and no error in either case.
  EXPECT_TRUE(folders.EnsureParent(dir_ / L"plain" / L"deeper" / L"file.vpk"));
}

TEST(LocateLauncherTest, IsTheRunningExecutableInCanonicalForm) {
  // Four times MAX_PATH leaves room for a path longer than the classic limit, which
  // GetModuleFileNameW would otherwise cut off.
  wchar_t module[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
  const std::filesystem::path located = LocateLauncher();
  // The comparison ignores case (the TRUE argument), since the spelling Windows reports for the
  // module may differ in case from the located path. A length of -1 means the text ends at its
  // null.
  EXPECT_EQ(CompareStringOrdinal(located.c_str(), -1, std::filesystem::path(module).lexically_normal().c_str(), -1,
                                 TRUE),
            CSTR_EQUAL)
      << located.string();
  // Resolving the located path once more must change nothing, which is what makes it canonical.
  EXPECT_EQ(located, ResolveGameFolder(located.native()));
}

TEST_F(FolderTest, NewInstallFolderMustBeTheLauncherFolder) {
  WriteBytes(dir_ / L"data.bin", "x");
  // The temporary folder is not the one this test program runs from, so it is refused whatever the
  // release holds.
  EXPECT_EQ(ErrorOf([&] { CheckNewInstallFolder(dir_.path(), ValidateRelease(test::ValidReleaseDocument())); }),
            "Choose an empty folder or an existing Starfold Ascend installation.");
}

// CheckNewInstallFolder accepts only the launcher's own folder, so these cases run in a copy of
// this test executable placed in a fresh folder: the copy runs the probe below, which checks its
// own folder against the release in probe-release.json and prints the outcome.
class LauncherFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(test::ExecutablePath(), dir_ / self_);
    WriteBytes(dir_ / L"VEXA-Launcher.json", "{}");
  }

  // Runs CheckNewInstallFolder in the copied program and returns its outcome as text. The release
  // and the case switch travel in probe-release.json, written anew on each call. If the child
  // prints no marked line, its whole output is returned, so the failed comparison shows what went
  // wrong.
  std::string Probe(const json& release, bool upperCaseFolder = false) {
    WriteBytes(dir_ / L"probe-release.json", json{{"release", release}, {"upperCase", upperCaseFolder}}.dump());
    // The filter picks out the probe test alone. Its DISABLED_ prefix keeps it out of normal runs,
    // so the second flag is needed to run it here.
    const test::ChildResult result = test::RunChild(
        dir_ / self_,
        {L"--gtest_filter=LauncherFolderProbe.DISABLED_CheckNewInstallFolder", L"--gtest_also_run_disabled_tests"});
    const std::string marker = "probe-result: ";
    const size_t start = result.out.find(marker);
    if (start == std::string::npos) return "probe failed: " + result.out + result.err;
    // The outcome ends at the first line break after the marker, so gtest's own output and a
    // trailing "\r" stay out of it.
    const size_t end = result.out.find_first_of("\r\n", start);
    return result.out.substr(start + marker.size(), end - start - marker.size());
  }

  // Leaves only the launcher and its settings file in the folder.
  void ClearFolder() {
    // probe-release.json is removed as well, which does no harm because Probe writes it again
    // before starting the child.
    for (const auto& child : std::filesystem::directory_iterator(dir_.path())) {
      const auto name = child.path().filename();
      if (name != self_ && name != L"VEXA-Launcher.json") std::filesystem::remove_all(child.path());
    }
  }

  // Renames one file of the valid release and leaves its other fields alone. If no entry has
  // oldPath, the release comes back unchanged.
  static json ReleaseWith(std::string_view oldPath, std::string_view newPath) {
    json release = test::ValidReleaseDocument();
    for (json& file : release["files"]) {
      if (file["path"] == oldPath) file["path"] = newPath;
    }
    return release;
  }

  static json ReleasePlus(std::string_view path) {
    json release = test::ValidReleaseDocument();
    release["files"].push_back(FileEntry(path));
    return release;
  }

  TempDir dir_;
  // This test executable's own file name (its copy stands in for the launcher).
  const std::filesystem::path self_ = test::ExecutablePath().filename();
};

TEST_F(LauncherFolderTest, AcceptsTheLauncherFolderHoldingOnlyTheLauncher) {
  // probe-release.json lies in the folder too, so a file the release does not name is no obstacle.
  EXPECT_EQ(Probe(test::ValidReleaseDocument()), Valid);
  // The folder is passed in upper case here, so it must be recognized as the launcher's own
  // without regard to case.
  EXPECT_EQ(Probe(test::ValidReleaseDocument(), /*upperCaseFolder=*/true), Valid);
}

TEST_F(LauncherFolderTest, RefusesFilesInTheWay) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    json release;
    const char* expected;
  };
  // A file blocks when the release needs a folder at its place, at any depth: content\maps is a
  // file while content/maps/deep/a.bsp needs it as a folder. Something already at a release path
  // blocks as well, even an empty folder. Names match without regard to case (bin against Bin,
  // StarfoldAscend.exe against starfoldascend.exe), and the message quotes the release's spelling.
  const Case cases[] = {
      {"a file named like a release folder", [&] { WriteBytes(dir_ / L"bin", "x"); },
       ReleaseWith("bin/client.dll", "Bin/Client.dll"),
       "A file blocks the installation of Bin/Client.dll. Choose another game folder."},
      {"a file deeper on the folder chain", [&] { WriteBytes(dir_ / L"content\\maps", "x"); },
       ReleasePlus("content/maps/deep/a.bsp"),
       "A file blocks the installation of content/maps/deep/a.bsp. Choose another game folder."},
      {"an empty folder at a release path", [&] { std::filesystem::create_directories(dir_ / L"cfg\\gameinfo.txt"); },
       test::ValidReleaseDocument(), "A file or folder already uses cfg/gameinfo.txt. Choose another game folder."},
      {"a file at a release path", [&] { WriteBytes(dir_ / L"StarfoldAscend.exe", "x"); },
       test::ValidReleaseDocument(), "A file or folder already uses starfoldascend.exe. Choose another game folder."},
  };
  for (const Case& c : cases) {
    // What an earlier case left behind would still block the next one and give the wrong message.
    ClearFolder();
    c.prepare();
    EXPECT_EQ(Probe(c.release), c.expected) << c.name;
  }
}

TEST_F(LauncherFolderTest, RefusesALinkAtAReleaseFolder) {
  TempDir elsewhere;
  // The link's target is empty, so no file is in the way and the link itself is the reason for the
  // refusal.
  const auto link = test::DirectoryLink::Make(dir_ / L"content", elsewhere.path());
  if (!link) GTEST_SKIP() << "no directory links here";
  EXPECT_EQ(Probe(test::ValidReleaseDocument()), LinkRefused);
}

// Run only inside the copies made by LauncherFolderTest.
TEST(LauncherFolderProbe, DISABLED_CheckNewInstallFolder) {
  // In the copy, LocateLauncher gives the copy's own path, so its parent is the folder the parent
  // process prepared.
  const std::filesystem::path folder = LocateLauncher().parent_path();
  const json probe = json::parse(test::ReadBytes(folder / L"probe-release.json"));
  std::wstring given = folder.native();
  // Changes the text in place and keeps its length. Only the spelling handed to the check changes,
  // not the folder on disk.
  if (probe.at("upperCase").get<bool>()) CharUpperBuffW(given.data(), static_cast<DWORD>(given.size()));
  const std::string outcome =
      ErrorOf([&] { CheckNewInstallFolder(given, ValidateRelease(probe.at("release"))); });
  // The prefix must stay the same as the marker that Probe searches for.
  std::printf("probe-result: %s\n", outcome.c_str());
  // Output to a pipe is buffered, so the line is pushed out at once and does not wait for the
  // process to end.
  std::fflush(stdout);
}

}  // namespace
}  // namespace vexa
