#include "tests/core/release_test_util.h"

#include "core/path_rules.h"
#include "core/text.h"

namespace vexa::test {

std::string FakeDigest(char hex) { return std::string(64, hex); }

nlohmann::json FileEntry(std::string_view path, uint64_t size, std::string_view sha256) {
  return {{"path", std::string(path)},
          {"size", size},
          {"sha256", sha256.empty() ? FakeDigest() : std::string(sha256)}};
}

nlohmann::json ValidReleaseDocument() {
  nlohmann::json files = nlohmann::json::array();
  // In lower case: a release may spell the required files in any letter case.
  for (std::string_view required : RequiredGameFiles) files.push_back(FileEntry(ToLowerAscii(required)));
  return {{"schema", 2}, {"product", "vexa"}, {"version", "1.0.0"}, {"files", files}};
}

}  // namespace vexa::test
