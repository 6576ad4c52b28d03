// The release list as the server sends it: strict parse, ValidateRelease, and the file-list text
// whose digest decides whether the staging folder is kept.
// Properties: only the JSON library's errors or the documented messages; a list that validates
// holds only allowed paths, no paths that differ only in letter case, no file where a folder
// must be, the required files, and a total equal to the sum of its sizes; the file-list text
// reads back as the same list and is written the same way again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/release_list.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/release_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  nlohmann::json document;
  try {
    document = ParseReleaseText(fuzz::AsText(data, size));
  } catch (const nlohmann::json::exception&) {
    return 0;
  }

  std::optional<Release> release;
  try {
    release = ValidateRelease(document);
  } catch (const nlohmann::json::exception&) {
  } catch (const std::runtime_error& error) {
    VEXA_CHECK(fuzz::IsReleaseMessage(error.what()));
  }
  if (!release) return 0;
  fuzz::CheckRelease(*release, document);

  const std::string fileList = FileListText(document);
  const nlohmann::json reread = nlohmann::json::parse(fileList);
  VEXA_CHECK(reread == document.at("files"));
  VEXA_CHECK(FileListText(nlohmann::json{{"files", reread}}) == fileList);
  return 0;
}
