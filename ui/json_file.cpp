#include "ui/json_file.h"

#include <fstream>
#include <system_error>

#include "engine/core/folder_checks.h"

namespace vexa {

nlohmann::json ReadJsonObjectFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  EnsureNoReparsePoints(path);

  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::unknown) {
    return nlohmann::json::object();
  }
  if (error) throw fs::filesystem_error("Unable to read the launcher settings", path, error);
  if (!fs::is_regular_file(status) || fs::file_size(path) > JsonObjectFileLimit) {
    return nlohmann::json::object();
  }

  std::ifstream stream(path, std::ios::binary);
  if (!stream) return nlohmann::json::object();
  nlohmann::json document = nlohmann::json::parse(stream, nullptr, /*allow_exceptions=*/false,
                                                  /*ignore_comments=*/false);
  return document.is_object() ? document : nlohmann::json::object();
}

}  // namespace vexa
