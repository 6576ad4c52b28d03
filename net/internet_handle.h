// Sole owner of one WinHTTP handle (session, connection or request). Free of <windows.h>.
#pragma once

#include <utility>

#include "net/layer.h"

namespace vexa {

class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(void* handle) : handle_(handle) {}
  ~InternetHandle() { reset(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  // The source is left empty, so exactly one object closes the handle.
  InternetHandle(InternetHandle&& other) noexcept : handle_(other.release()) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    // The handle held until now is closed by reset, not leaked.
    if (this != &other) reset(other.release());
    return *this;
  }
  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // The caller takes over closing the returned handle.
  void* release() { return std::exchange(handle_, nullptr); }
  void reset(void* handle = nullptr);

 private:
  // Null means no handle. WinHTTP's opening calls return null on failure, so a failed open tests
  // false.
  void* handle_ = nullptr;
};

}  // namespace vexa
