// What the tests of vexa-publish share: temporary folders, game folders made to order, command
// runs in this process, and programs run as children (openssl).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::publish::test {

namespace fs = std::filesystem;

// A new, empty folder, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, std::string_view bytes);
std::string ReadFile(const fs::path& path);
// Bytes that differ from file to file (seeded by the name) of the given length.
std::string PatternBytes(std::string_view seed, size_t size);

// The ten files every release must hold, with small distinct contents, by release path.
std::map<std::string, std::string> RequiredFiles();
// A game folder holding files (release path to contents); created with its parents.
void MakeGameFolder(const fs::path& folder, const std::map<std::string, std::string>& files);
// The required files plus a content file, a server-only file and a kept configuration file.
std::map<std::string, std::string> TypicalGameFiles();

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// vexa-publish with these arguments, run in this process (standard error is not a terminal).
RunResult Publish(const std::vector<std::string>& arguments);

// A program run through the shell; its standard output and error together.
RunResult RunProgram(const std::string& commandLine);
std::string Quote(const std::string& text);

// The path of the openssl program the build found.
std::string OpenSsl();

// A release built from folder with the usual options: --launcher a small file in the folder's
// parent, --launcher-version 1.1.1 unless extra gives one, and --serial or --previous as given.
RunResult BuildRelease(const fs::path& game, const fs::path& release, const std::string& version,
                       const std::vector<std::string>& extra);

// The SHA-256 text of bytes (the tool's own stream, checked against FIPS vectors elsewhere).
std::string Sha256Of(std::string_view bytes);

}  // namespace vexa::publish::test
