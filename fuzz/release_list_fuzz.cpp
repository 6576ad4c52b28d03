// The release list as the server sends it: strict parse, ValidateRelease, and the file-list text
// whose digest decides whether the staging folder is kept.
// Properties: only the JSON library's errors or the documented messages; the refusals as values
// agree with them (the same JSON error raised before any refusal, the first refusal's message is
// the one raised, no refusal when the list validates, into the same Release); a list that validates
// holds only allowed paths, no paths that differ only in letter case, no file where a folder
// must be, the required files, and a total equal to the sum of its sizes; the file-list text
// reads back as the same list and is written the same way again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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
  std::string verdict = "ok";
  std::string jsonError;
  try {
    release = ValidateRelease(document);
  } catch (const nlohmann::json::exception& error) {
    jsonError = error.what();
  } catch (const std::runtime_error& error) {
    VEXA_CHECK(fuzz::IsReleaseMessage(error.what()));
    verdict = error.what();
  }

  std::optional<ReleaseCheck> check;
  try {
    check = CheckRelease(document);
  } catch (const nlohmann::json::exception& error) {
    VEXA_CHECK(error.what() == jsonError);
  }
  VEXA_CHECK(check.has_value() == jsonError.empty());
  if (check) fuzz::CheckRefusals(*check, verdict);
  if (!release) return 0;
  fuzz::CheckRelease(*release, document);
  VEXA_CHECK(check->release.entries.size() == release->entries.size() && check->release.totalBytes == release->totalBytes);

  const std::string fileList = FileListText(document);
  const nlohmann::json reread = nlohmann::json::parse(fileList);
  VEXA_CHECK(reread == document.at("files"));
  VEXA_CHECK(FileListText(nlohmann::json{{"files", reread}}) == fileList);
  return 0;
}
