// The launcher window.
#pragma once

#include <windows.h>

namespace vexa {

class Window {
 public:
  Window();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Registers the class, creates and shows the window. When startUpdate is set, an update begins
  // right after the window is shown. False when registration or creation fails.
  bool Create(HINSTANCE instance, int showCommand, bool startUpdate);

  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd_ = nullptr;
};

}  // namespace vexa
