/*
 * Creates the launcher's top-level window, ties it to its Window object and hands its messages to
 * the methods that handle them. The object's address travels through CreateWindowExW to
 * WM_NCCREATE, which stores it in the window's user data, where later messages find it. The
 * controls are built during WM_CREATE, so they exist before Create shows the window or starts an
 * update. A timer set at the same point drives Poll until WM_DESTROY, and the destructor stops the
 * worker before it releases what the window draws with.
 */
#include "ui/window.h"

#include <utility>

#include "ui/control_ids.h"
#include "ui/layout.h"
#include "ui/window_texts.h"

namespace vexa {
namespace {

constexpr wchar_t ClassName[] = L"VEXAGameLauncher";
constexpr DWORD WindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr UINT_PTR PollTimer = 1;

bool RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = ClassName;
  if (RegisterClassExW(&windowClass) != 0) return true;
  // A second window of the same process uses the class the first one registered.
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Centred in the work area of the primary monitor; a window larger than it sits at its corner.
POINT CentredPosition(const SIZE& outer) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int x = (work.right - work.left - outer.cx) / 2;
  int y = (work.bottom - work.top - outer.cy) / 2;
  if (x < 1) x = 0;
  if (y < 1) y = 0;
  return {work.left + x, work.top + y};
}

}  // namespace

Window::Window(WindowOptions options)
    : options_(std::move(options)), settings_(LoadSettings(options_.launcherFolder)) {
  // GDI+ has to run before an image can be loaded. If it does not start, artwork_ stays empty and
  // Paint stops after the plain background.
  gdiplus_ = GdiplusSession::Start();
  if (gdiplus_.started()) artwork_ = Artwork::Load(options_.artworkModule);
}

Window::~Window() {
  // The flag is raised before the join; otherwise the join would wait for the whole update instead
  // of the engine's next check.
  cancel_.exchange(true);
  if (worker_.joinable()) worker_.join();
  if (hwnd_ != nullptr) {
    // Still open when an error left the message loop early: close it without further handling.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    // With the user data cleared, WindowProc passes the closing messages to DefWindowProcW, so
    // WM_DESTROY neither reaches HandleMessage nor posts a quit message.
    DestroyWindow(std::exchange(hwnd_, nullptr));
  }
  gameProcess_.reset();
  font_.reset();
  backgroundBrush_.reset();
  // The image goes before the GDI+ session, because GDI+ objects must not outlive it.
  artwork_.reset();
  gdiplus_.reset();
}

bool Window::Create(HINSTANCE instance, int showCommand, bool startUpdate) {
  if (!RegisterWindowClass(instance, &Window::WindowProc)) return false;

  const int systemDpi = static_cast<int>(GetDpiForSystem());
  RECT frame{0, 0, ScaleForDpi(ClientWidth, systemDpi), ScaleForDpi(ClientHeight, systemDpi)};
  AdjustWindowRectExForDpi(&frame, WindowStyle, FALSE, 0, static_cast<UINT>(systemDpi));
  const SIZE outer{frame.right - frame.left, frame.bottom - frame.top};
  const POINT position = CentredPosition(outer);

  // The returned handle is not needed: WM_NCCREATE has already set hwnd_ by the time this call
  // returns, and a creation that fails earlier leaves it null.
  CreateWindowExW(0, ClassName, text::WindowTitle, WindowStyle, position.x, position.y, outer.cx, outer.cy,
                  nullptr, nullptr, instance, this);
  if (hwnd_ == nullptr) return false;
  ShowWindow(hwnd_, showCommand);
  UpdateWindow(hwnd_);
  if (startUpdate) BeginUpdate();
  return true;
}

LRESULT CALLBACK Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when there is no
  // object to ask yet.
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window gets, so both links between window and object are
    // cut here.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      BuildControls();
      SetTimer(hwnd_, PollTimer, 120, nullptr);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd_, PollTimer);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd_, &paint);
      Paint(dc);
      EndPaint(hwnd_, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // The caller supplies the device context in wParam, so there is no BeginPaint and EndPaint
      // pair.
      Paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_TIMER:
      Poll();
      return 0;
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      return ColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DPICHANGED:
      OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

}  // namespace vexa
