/*
 * Starts GDI+ and shuts it down through a token, where zero means not started.
 */
#include "ui/gdiplus_session.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace vexa {

GdiplusSession GdiplusSession::Start() {
  Gdiplus::GdiplusStartupInput input;  // version 1, no callback, thread and codecs allowed
  ULONG_PTR token = 0;
  GdiplusSession session;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) session.token_ = token;
  return session;
}

void GdiplusSession::reset() {
  // The token is cleared before the shutdown call runs, so a second reset does nothing.
  if (token_ != 0) Gdiplus::GdiplusShutdown(std::exchange(token_, 0));
}

}  // namespace vexa
