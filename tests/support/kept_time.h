// Changing a file's bytes in place while putting its last-write time back, as a program that
// restores times would: the one change a check by size, time and identity cannot see.
#pragma once

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "core/unique_handle.h"

namespace vexa::test {

// Writes bytes over the start of the existing file (its size stays when they are no longer),
// then sets its last-write time back to what it was.
inline void OverwriteKeepingTime(const std::filesystem::path& path, std::string_view bytes) {
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  FILETIME written{};
  DWORD count = 0;
  if (!file || !GetFileTime(file.get(), nullptr, nullptr, &written) ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) ||
      count != bytes.size() || !SetFileTime(file.get(), nullptr, nullptr, &written)) {
    throw std::runtime_error("cannot overwrite " + path.string());
  }
}

}  // namespace vexa::test
