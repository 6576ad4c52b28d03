// A file kept open by the test the way a running game keeps its files.
#pragma once

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "core/unique_handle.h"

namespace vexa::test {

// Keeps a file open with no sharing at all, as a running game keeps its files: it can then be
// neither read by another handle, replaced nor deleted. Sharing checks apply to every handle,
// this process's included.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!handle_) throw std::runtime_error("cannot hold " + path.string());
  }
  void Release() { handle_.reset(); }

 private:
  UniqueHandle handle_;
};

}  // namespace vexa::test
