// What the tests of push and prune share: signed releases built to order, a folder target's
// contents at a moment, and the check that a live release list has everything it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "publish_test_support.h"
#include "tools/publish/common/console.h"

namespace vexa::publish::test {

// A signing key made once per test, and releases built from game folders and signed with it.
class SignedReleases {
 public:
  explicit SignedReleases(const fs::path& folder);

  // The release folder folder/<name>, built from the files with --client-directory and --serial.
  fs::path Build(const std::string& name, uint64_t serial, const std::map<std::string, std::string>& files);
  // Signs a release folder's (changed) list again.
  void Sign(const fs::path& release) const;
  const std::string& publicKey() const { return publicKey_; }

 private:
  fs::path folder_;
  std::string publicKey_;
};

// Every file below a folder (hidden ones too), with the SHA-256 of its bytes, by relative name.
std::map<std::string, std::string> Snapshot(const fs::path& folder);

// Empty when the folder has no release list, or when every object its list names is there with
// its size (and, for objects/<sha256>, those bytes); otherwise what is wrong.
std::string LiveListProblems(const fs::path& folder);

// Empty when the release in the folder verifies as a launcher would check it (every path and
// object); otherwise the report.
std::string VerifyProblems(const fs::path& folder);

// Console output kept for the test.
struct CapturedConsole {
  std::ostringstream out;
  std::ostringstream err;
  Console console{out, err, false};
};

}  // namespace vexa::publish::test
