/*
 * Stores the new handle before closing the old one, and never passes null or INVALID_HANDLE_VALUE
 * to CloseHandle.
 */
#include "core/unique_handle.h"

#include <windows.h>

namespace vexa {

void UniqueHandle::reset(void* handle) {
  void* old = std::exchange(handle_, handle);
  if (old != nullptr && old != INVALID_HANDLE_VALUE) CloseHandle(old);
}

}  // namespace vexa
