/*
 * Sets up the throwaway folders and files that the publish tests work on, and runs commands
 * against them. Publish calls RunPublish in this process with string streams as its console, while
 * RunProgram starts a shell child and reads its pipe; BuildRelease puts a default launcher and
 * version around Publish. Failed setup throws, but a command's failure comes back in exitCode for
 * the test to check.
 */
#include "publish_test_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tools/publish/commands/publish.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish::test {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X's in place, so pattern must be writable and holds the real path
  // afterwards. An empty TMPDIR counts as unset.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexa-publish-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Tests make read-only files and folders now and then: open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, so a symlink is skipped to leave its target's mode
    // alone. A folder is opened up here before the iterator steps into it.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // An existing file is rewritten in place, so its other hard links show the new bytes too; remove
  // the name first to change it alone.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets failbit on bytes here, yet str() still returns an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string PatternBytes(std::string_view seed, size_t size) {
  // The standard fixes the output of both seed_seq and mt19937_64, so a test can call this again
  // with the same seed and size to get the expected bytes.
  std::seed_seq seq(seed.begin(), seed.end());
  std::mt19937_64 random(seq);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::map<std::string, std::string> RequiredFiles() {
  return {
      {"StarfoldAscend.exe", "MZ game"},
      {"StarfoldAscend-SP.exe", "MZ single player"},
      {"bin/launcher.dll", "launcher dll"},
      {"bin/engine.dll", "engine dll"},
      {"bin/client.dll", "client dll"},
      {"bin/server.dll", "server dll"},
      {"bin/steam_api64.dll", "steam api"},
      {"cfg/gameinfo.txt", "\"GameInfo\" {}"},
      {"content/version.inf", "version=1"},
      {"content/starfoldascend_dir.vpk", "vpk directory"},
  };
}

std::map<std::string, std::string> TypicalGameFiles() {
  std::map<std::string, std::string> files = RequiredFiles();
  files["content/maps/outpost.bsp"] = PatternBytes("outpost", 300000);
  files["bin/dedicated.dll"] = "server only";
  files["cfg/autoexec.cfg"] = "// the player's settings";
  return files;
}

void MakeGameFolder(const fs::path& folder, const std::map<std::string, std::string>& files) {
  fs::create_directories(folder);
  for (const auto& [path, bytes] : files) WriteFile(folder / path, bytes);
}

RunResult Publish(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  Console console{out, err, false};
  RunResult result;
  result.exitCode = RunPublish(arguments, console);
  result.out = out.str();
  result.err = err.str();
  return result;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds \' and
  // reopens it: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunProgram(const std::string& commandLine) {
  RunResult result;
  // The redirect is appended as text, so in a line joined by ; or && it covers only the last
  // command. err stays empty.
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + commandLine);
  char block[4096];
  while (const size_t read = fread(block, 1, sizeof block, pipe)) result.out.append(block, read);
  const int status = pclose(pipe);
  // A shell ended by a signal has no exit code and gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string OpenSsl() { return VEXA_OPENSSL_PROGRAM; }

RunResult BuildRelease(const fs::path& game, const fs::path& release, const std::string& version,
                       const std::vector<std::string>& extra) {
  // Kept beside the game folder so that it isn't taken for a game file; builds under the same
  // parent share it.
  const fs::path launcher = game.parent_path() / "VEXA-Launcher-build.exe";
  if (!fs::exists(launcher)) WriteFile(launcher, "MZ the launcher build");
  std::vector<std::string> arguments = {"build", game.string(), release.string(), "--version", version, "--launcher",
                                        launcher.string()};
  if (std::find(extra.begin(), extra.end(), "--launcher-version") == extra.end()) {
    arguments.insert(arguments.end(), {"--launcher-version", "1.1.1"});
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return Publish(arguments);
}

std::string Sha256Of(std::string_view bytes) { return Sha256Text(bytes); }

}  // namespace vexa::publish::test
