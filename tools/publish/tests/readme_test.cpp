// README.md as a studio newcomer reads it: every program its publishing steps run is one that
// scripts/setup.sh installs.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "publish_test_support.h"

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

TEST(Readme, EveryProgramThePublishingStepsRunIsInstalledBySetup) {
  const std::string section = Section(ReadFile(fs::path(VEXA_SOURCE_DIR) / "README.md"), "Publishing a release");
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
  for (std::string line; std::getline(lines, line);) {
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
    ASSERT_NE(package, packageOf.end()) << "the README runs a program this test does not know the package of";
    EXPECT_TRUE(packages.contains(package->second)) << "scripts/setup.sh does not install " << package->second;
  }
}

}  // namespace
}  // namespace vexa::publish
