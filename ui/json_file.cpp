/*
 * Reads a small file into memory and hands its bytes to the JSON parser, falling back to an empty
 * object where the file is absent or unsuitable.
 */
#include "ui/json_file.h"

#include <fstream>
#include <string>
#include <system_error>

#include "core/folder_checks.h"

namespace vexa {

nlohmann::json ReadJsonObjectFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  EnsureNoReparsePoints(path);

  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Tested before error, because a missing file can set the error code as well.
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::unknown) {
    return nlohmann::json::object();
  }
  if (error) throw fs::filesystem_error("Unable to read the launcher settings", path, error);
  if (!fs::is_regular_file(status) || fs::file_size(path) > JsonObjectFileLimit) {
    return nlohmann::json::object();
  }

  std::ifstream stream(path, std::ios::binary);
  if (!stream) return nlohmann::json::object();
  // One byte past the limit, so that a file that grew after the size query is refused too.
  std::string bytes(JsonObjectFileLimit + 1, '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer ends the read with eof and fail set, which is normal, so only
  // bad counts; gcount gives the real length.
  if (stream.bad()) return nlohmann::json::object();
  bytes.resize(static_cast<size_t>(stream.gcount()));
  return ParseJsonObjectText(bytes);
}

}  // namespace vexa
