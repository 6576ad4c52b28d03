// The owner of an object a C library hands out (OpenSSL, libcurl): a std::unique_ptr that frees it
// with the library's own function.
#pragma once

#include <memory>

#include "tools/publish/layer.h"

namespace vexa::publish {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const noexcept {
    Free(object);
  }
};

template <typename T, auto Free>
using COwner = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace vexa::publish
