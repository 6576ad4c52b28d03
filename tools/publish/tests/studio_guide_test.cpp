// The studio's guide (docs/studio.md) as a studio newcomer reads it: its reference of what a release may hold names every
// value of the launcher's lists and limits, and every program its publishing steps run is one that
// scripts/setup.sh installs.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "core/path_rules.h"
#include "core/release_list.h"
#include "publish_test_support.h"
#include "selfupdate/launcher_section.h"

namespace vexa::publish {
namespace {

using namespace test;

// The text of the section with this heading, up to the next heading of its level.
std::string Section(const std::string& readme, const std::string& heading) {
  const size_t start = readme.find("\n## " + heading + "\n");
  if (start == std::string::npos) return {};
  const size_t end = readme.find("\n## ", start + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string StudioGuide() { return ReadFile(fs::path(VEXA_SOURCE_DIR) / "docs/studio.md"); }

std::string Code(std::string_view text) { return "`" + std::string(text) + "`"; }

// The text with each line break and the indentation after it as one space, as it reads.
std::string Unwrapped(const std::string& text) {
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      flat += text[i];
      continue;
    }
    if (flat.empty() || flat.back() != ' ') flat += ' ';
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  return flat;
}

TEST(StudioGuide, TheReferenceOfWhatAReleaseMayHoldNamesEveryValueOfTheRules) {
  const std::string section = Unwrapped(Section(StudioGuide(), "What a release may hold"));
  ASSERT_FALSE(section.empty()) << "docs/studio.md has no section \"What a release may hold\"";

  std::vector<std::string> named;
  for (std::string_view file : RequiredGameFiles) named.push_back(Code(file));
  static_assert(TopLevelFiles.size() == 2 && ServerOnlyFolderNames.size() == 2);
  named.push_back("only " + Code(TopLevelFiles[0]) + " and " + Code(TopLevelFiles[1]));
  for (std::string_view folder : {BinFolder, ConfigFolder, ContentFolder}) named.push_back(Code(folder));
  named.push_back(Code(BinFileType));
  for (std::string_view type : ConfigFileTypes) named.push_back(Code(type));
  named.push_back(Code(ConfigLicenseFile.substr(ConfigFolder.size())));
  for (std::string_view type : ContentFileTypes) named.push_back(Code(type));
  for (std::string_view name : SavedDataNames) named.push_back(Code(name));
  for (std::string_view name : DeviceNames) named.push_back(Code(name));
  for (std::string_view name : NumberedDeviceNames) {
    named.push_back(Code(std::string(name) + "0") + " to " + Code(std::string(name) + "9"));
  }
  for (std::string_view name : ServerOnlyFileNames) named.push_back(Code(name));
  named.push_back("folder named " + Code(ServerOnlyFolderNames[0]) + " or " + Code(ServerOnlyFolderNames[1]));
  named.push_back("every " + Code(PreservedConfigFileType) + " file in " + Code(ConfigFolder));
  for (std::string_view file : PreservedConfigFiles) named.push_back(Code(file));
  // The punctuation a path may hold, the space apart.
  std::string punctuation;
  for (const char c : PathPunctuation) {
    if (c != ' ') punctuation += std::string(punctuation.empty() ? "" : " ") + c;
  }
  named.push_back("ASCII letters (`A`-`Z`, `a`-`z`), digits (`0`-`9`), spaces and " + Code(punctuation));
  named.push_back("1 to " + std::to_string(MaxReleasePathBytes) + " bytes");
  // The limits, in the units a reader thinks in.
  ASSERT_EQ(MaxReleaseFileBytes % (uint64_t{1} << 40), 0u);
  ASSERT_EQ(MaxLauncherSize % (uint64_t{1} << 20), 0u);
  ASSERT_EQ(MaxFileEntries, 10000u);
  named.push_back("1 to 10,000 files, each of at most " + std::to_string(MaxReleaseFileBytes >> 40) + " TiB");
  named.push_back("1 to " + std::to_string(MaxVersionLength) + " of");
  named.push_back("1 byte to " + std::to_string(MaxLauncherSize >> 20) + " MiB");

  for (const std::string& text : named) EXPECT_NE(section.find(text), std::string::npos) << "not in the section: " << text;
}

// The words of the package list in scripts/setup.sh ("packages=( ... )"), comments left out.
std::set<std::string> SetupPackages() {
  const std::string script = ReadFile(fs::path(VEXA_SOURCE_DIR) / "scripts/setup.sh");
  const size_t start = script.find("packages=(");
  const size_t end = script.find("\n)", start);
  std::set<std::string> packages;
  std::istringstream lines(script.substr(start + 10, end - start - 10));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    for (std::string word; words >> word;) packages.insert(word);
  }
  return packages;
}

TEST(StudioGuide, EveryProgramThePublishingStepsRunIsInstalledBySetup) {
  const std::string section = Section(StudioGuide(), "Publishing a release");
  ASSERT_FALSE(section.empty());
  // The Debian package of each program, and the programs no package of setup.sh stands for.
  const std::map<std::string, std::string> packageOf = {
      {"cmake", "cmake"}, {"openssl", "openssl"}, {"rsync", "rsync"}};
  const std::set<std::string> notPackages = {
      "bash",          // essential: on every Debian system
      "export",        // a shell builtin
      "vexa-publish",  // built by the steps themselves
      "aws",           // the object store's own client, named as an example of one
  };
  const std::set<std::string> packages = SetupPackages();
  ASSERT_TRUE(packages.contains("cmake")) << "the package list of scripts/setup.sh was not found";

  std::set<std::string> programs;
  std::istringstream lines(section);
  bool continued = false;
  bool fenced = false;
  for (std::string line; std::getline(lines, line);) {
    // A fenced block shows a configuration file (a CDN's VCL), not commands.
    if (line.starts_with("```")) fenced = !fenced;
    if (fenced) continue;
    // Example commands are indented by four spaces more than the text around them; a line after
    // one that ends in "\" goes on with the same command.
    const size_t start = line.find_first_not_of(' ');
    const bool command = !continued && (start == 4 || start == 7);
    continued = !line.empty() && line.back() == '\\';
    if (!command) continue;
    std::istringstream words(line.substr(start));
    std::string program;
    words >> program;
    programs.insert(program);
  }
  ASSERT_TRUE(programs.contains("vexa-publish"));
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    if (notPackages.contains(program)) continue;
    const auto package = packageOf.find(program);
    ASSERT_NE(package, packageOf.end()) << "the studio's guide runs a program this test does not know the package of";
    EXPECT_TRUE(packages.contains(package->second)) << "scripts/setup.sh does not install " << package->second;
  }
}

}  // namespace
}  // namespace vexa::publish
