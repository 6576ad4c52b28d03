/*
 * Stores the new handle before closing the old one; null is never closed.
 */
#include <windows.h>
#include <winhttp.h>

#include <utility>

#include "net/internet_handle.h"

namespace vexa {

void InternetHandle::reset(void* handle) {
  void* old = std::exchange(handle_, handle);
  if (old != nullptr) WinHttpCloseHandle(old);
}

}  // namespace vexa
