/*
 * Builds and signs small releases by running the publish commands, and inspects what ends up in a
 * folder. The constructor makes the key file that Sign reads back from the same folder, so it
 * serves every release a test builds. The checks return text or a map that a test can compare
 * directly, so a failed comparison shows which file differs.
 */
#include "target_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/publish/release/release_rules.h"
#include "tools/publish/release/release_source.h"
#include "tools/publish/release/release_verifier.h"
#include "tools/publish/upload/release_names.h"

namespace vexa::publish::test {

SignedReleases::SignedReleases(const fs::path& folder) : folder_(folder) {
  const RunResult keygen = Publish({"keygen", (folder_ / "key.pem").string()});
  if (keygen.exitCode != 0) throw std::runtime_error("keygen failed: " + keygen.err);
  // Only the first line of keygen's output is kept as the public key, without its newline.
  publicKey_ = keygen.out.substr(0, keygen.out.find('\n'));
}

fs::path SignedReleases::Build(const std::string& name, uint64_t serial, const std::map<std::string, std::string>& files) {
  const fs::path game = folder_ / ("game-" + name);
  // Building again under the same name starts from an empty game folder, so files of the earlier
  // build do not slip into the new one.
  fs::remove_all(game);
  MakeGameFolder(game, files);
  const fs::path release = folder_ / name;
  const RunResult built = BuildRelease(game, release, "1.0." + std::to_string(serial),
                                       {"--serial", std::to_string(serial), "--client-directory"});
  if (built.exitCode != 0) throw std::runtime_error("build failed: " + built.out + built.err);
  Sign(release);
  return release;
}

void SignedReleases::Sign(const fs::path& release) const {
  const RunResult signedRelease = Publish({"sign", release.string(), "--key", (folder_ / "key.pem").string()});
  if (signedRelease.exitCode != 0) throw std::runtime_error("sign failed: " + signedRelease.err);
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).generic_string()] = Sha256Of(ReadFile(entry.path()));
  }
  return files;
}

std::string LiveListProblems(const fs::path& folder) {
  if (!fs::exists(folder / "manifest.json")) return {};
  const ReleaseNames names = NamedByRelease(CheckReleaseList(ReadFile(folder / "manifest.json")));
  std::string problems;
  for (const auto& [name, size] : names.objects) {
    const fs::path path = folder / name;
    if (!fs::is_regular_file(path)) {
      problems += "missing " + name + "\n";
    } else if (size && fs::file_size(path) != *size) {
      problems += "size " + name + "\n";
    } else if (name.size() == 8 + 64 && Sha256Of(ReadFile(path)) != name.substr(8)) {
      problems += "bytes " + name + "\n";
    }
  }
  return problems;
}

std::string VerifyProblems(const fs::path& folder) {
  std::ostringstream out;
  std::ostringstream err;
  Console console{out, err, false};
  return VerifyRelease(*OpenReleaseSource(folder.string(), TlsSettings{}), VerifyOptions{}, console) ? std::string() : out.str();
}

}  // namespace vexa::publish::test
