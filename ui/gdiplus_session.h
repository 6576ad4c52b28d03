// GDI+ started for the life of the object.
#pragma once

#include <cstdint>
#include <utility>

#include "ui/layer.h"

namespace vexa {

class GdiplusSession {
 public:
  GdiplusSession() = default;
  ~GdiplusSession() { reset(); }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  GdiplusSession(GdiplusSession&& other) noexcept : token_(std::exchange(other.token_, 0)) {}
  GdiplusSession& operator=(GdiplusSession&& other) noexcept {
    if (this != &other) {
      reset();
      token_ = std::exchange(other.token_, 0);
    }
    return *this;
  }

  // Version 1, no debug callback, background thread and external codecs allowed.
  // An object that failed to start is empty.
  static GdiplusSession Start();

  bool started() const { return token_ != 0; }
  void reset();

 private:
  uintptr_t token_ = 0;
};

}  // namespace vexa
