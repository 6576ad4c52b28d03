// Sole owner of one Win32 kernel handle (file, process, thread, snapshot).
// Kept free of <windows.h>: a HANDLE is a pointer, and INVALID_HANDLE_VALUE is its all-ones value.
#pragma once

#include <utility>

namespace vexa {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(void* handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  void* get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != reinterpret_cast<void*>(-1); }
  explicit operator bool() const { return valid(); }
  void* release() { return std::exchange(handle_, nullptr); }
  void reset(void* handle = nullptr);

 private:
  void* handle_ = nullptr;
};

}  // namespace vexa
