// The launcher window: one fixed-size, custom-drawn top-level window that shows the installation
// folder, the update progress and the Download/Update/Pause and Play buttons, and runs updates on
// a background thread.
//
// Threads: every method runs on the window's thread, except the worker body and the progress
// callback. The worker never touches a window; the window never runs the engine. The two meet
// only in the members guarded by progressMutex_, which the 120 ms timer polls.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/types.h"
#include "core/unique_handle.h"
#include "ui/artwork.h"
#include "ui/gdi_objects.h"
#include "ui/gdiplus_session.h"
#include "ui/layer.h"
#include "ui/settings.h"

namespace vexa {

// The engine call that brings a folder to the published release (Synchronize's signature).
using UpdateEngine = std::function<UpdateResult(std::wstring_view folder, std::wstring_view releaseUrl,
                                                const CancelFlag& cancel, const ProgressCallback& progress,
                                                UpdateMode mode)>;

// Asks the user for a folder; none when cancelled.
using FolderPicker =
    std::function<std::optional<std::wstring>(HWND owner, const std::filesystem::path& current)>;

// What the window works with. The launcher passes the folder of its executable, the default
// release URL, the real engine and the shell's folder dialog (ProductWindowOptions).
struct WindowOptions {
  std::filesystem::path launcherFolder;  // holds the settings file
  std::wstring releaseUrl;               // release base URL of every background update
  UpdateEngine engine;
  FolderPicker pickFolder;
  HMODULE artworkModule = nullptr;       // module with the artwork resource; null: the executable
};

// The launcher's own options. Raises what LocateLauncher raises.
WindowOptions ProductWindowOptions();

class Window {
 public:
  // Loads the settings and the artwork. Raises what LoadSettings raises.
  explicit Window(WindowOptions options);
  // Stops and joins a running update, then releases every resource.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Registers the class, creates, shows and paints the window; with startUpdate set an update
  // begins at once. False when registration or creation fails.
  bool Create(HINSTANCE instance, int showCommand, bool startUpdate);

  // The top-level window while it exists, else null.
  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // window_layout.cpp
  void BuildControls();
  void Layout();
  void OnDpiChanged(int newDpi, const RECT& suggested);

  // window_paint.cpp
  void Paint(HDC dc);
  void DrawButton(const DRAWITEMSTRUCT& item);
  LRESULT ColourStatic(HDC dc, HWND control);

  // window_commands.cpp
  void OnCommand(int controlId, int notification);
  void OnClose();
  void UpdateControls();
  void RefreshInstallState();
  void SyncCheckBox();
  void SaveSinglePlayer();
  void ChooseFolder();
  void ApplyChosenFolder(const std::wstring& folder);
  void Play();
  void RequestPause();
  void ShowStatus(std::wstring_view status, std::wstring_view detail);

  // window_update.cpp
  void BeginUpdate();
  void RunUpdate(LauncherSettings settings);  // worker thread
  void StoreProgress(const Progress& progress);  // engine threads
  void Poll();
  void PollGame();

  const WindowOptions options_;

  HWND hwnd_ = nullptr;
  GdiFont font_;
  GdiBrush backgroundBrush_;
  int dpi_ = 96;
  GdiplusSession gdiplus_;
  Artwork artwork_;
  LauncherSettings settings_;

  std::mutex progressMutex_;
  std::jthread worker_;
  CancelFlag cancel_{false};
  Progress snapshot_;                   // guarded by progressMutex_
  std::optional<UpdateResult> result_;  // guarded by progressMutex_
  std::wstring errorText_;              // guarded by progressMutex_
  UniqueHandle gameProcess_;
  bool updating_ = false;
  bool ready_ = false;
  bool workerDone_ = false;             // guarded by progressMutex_
  bool closeRequested_ = false;
};

}  // namespace vexa
