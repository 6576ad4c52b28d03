// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexa::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// A path below root of exactly length characters (UTF-16 code units, no trailing separator),
// padded with folders of at most 60 characters; nothing is created. Raises when root is too long
// for it.
std::filesystem::path FolderOfLength(const std::filesystem::path& root, size_t length);

// Writes bytes to a file, creating parent folders.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& path);

}  // namespace vexa::test
