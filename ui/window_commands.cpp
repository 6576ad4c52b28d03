// What the controls do: the state table applied to the controls, the clicks, the folder,
// the play mode, starting the game and closing.
#include <exception>

#include "core/errors.h"
#include "core/progress_scale.h"
#include "game/launch.h"
#include "ui/control_ids.h"
#include "ui/controls.h"
#include "ui/install_state.h"
#include "ui/window.h"
#include "ui/window_state.h"
#include "ui/window_texts.h"

namespace vexa {

void Window::ShowStatus(std::wstring_view status, std::wstring_view detail) {
  SetControlText(hwnd_, control::StatusLine, status);
  SetControlText(hwnd_, control::DetailLine, detail);
}

// Rebuilds the flags from the members on every call and applies the resulting table to the
// controls. Call it after changing ready_, updating_, settings_ or gameProcess_, or the buttons
// keep showing the old state.
void Window::UpdateControls() {
  WindowFlags flags;
  flags.ready = ready_;
  flags.updating = updating_;
  flags.pauseRequested = cancel_.load();
  flags.gameRunning = static_cast<bool>(gameProcess_);
  flags.singlePlayer = settings_.singlePlayer;
  const ControlStates states = ComputeControlStates(flags);

  EnableControl(hwnd_, control::ChangeFolderButton, states.changeFolderEnabled);
  EnableControl(hwnd_, control::SinglePlayerBox, states.singlePlayerEnabled);
  EnableControl(hwnd_, control::PlayButton, states.playEnabled);
  EnableControl(hwnd_, control::MainButton, states.mainEnabled);
  // Setting a button's text repaints it, so the accent colour follows ready_.
  SetControlText(hwnd_, control::PlayButton, states.playText);
  SetControlText(hwnd_, control::MainButton, states.mainText);
  SetControlText(hwnd_, control::FolderLabel, settings_.installPath.wstring());
}

// Checks the chosen folder again and shows one of three outcomes: ready, could not be checked, or
// needs a download. ready_ is set first because UpdateControls at the end derives the button texts
// and the enabled Play button from it.
void Window::RefreshInstallState() {
  const InstallationCheck check = CheckInstallation(settings_.installPath);
  ready_ = check.ready;
  if (ready_) {
    ShowStatus(text::ReadyToPlay, L"");
  } else if (!check.problem.empty()) {
    // Not "Ready to download": the folder could not even be looked at, and a download would
    // meet the same problem.
    ShowStatus(text::UnableToCheckFolder, check.problem);
  } else {
    ShowStatus(text::ReadyToDownload, text::DownloadHint);
  }
  ShowControl(hwnd_, control::ProgressBar, false);
  UpdateControls();
}

void Window::SyncCheckBox() { SetChecked(hwnd_, control::SinglePlayerBox, settings_.singlePlayer); }

void Window::OnCommand(int controlId, int notification) {
  // Buttons report more than clicks through WM_COMMAND; the other notifications are dropped here.
  if (notification != BN_CLICKED) return;
  // pauseRequested and singlePlayer keep their defaults, since ActionForClick reads neither of
  // them.
  WindowFlags flags;
  flags.ready = ready_;
  flags.updating = updating_;
  flags.gameRunning = static_cast<bool>(gameProcess_);
  switch (ActionForClick(controlId, flags)) {
    case ClickAction::SaveSinglePlayer:
      SaveSinglePlayer();
      break;
    case ClickAction::ChooseFolder:
      ChooseFolder();
      break;
    case ClickAction::Play:
      Play();
      break;
    case ClickAction::Pause:
      RequestPause();
      break;
    case ClickAction::BeginUpdate:
      BeginUpdate();
      break;
    case ClickAction::None:
      break;
  }
}

void Window::RequestPause() {
  cancel_.exchange(true);
  // Matches what UpdateControls computes for an update with a pause requested, without waiting for
  // the next refresh. updating_ stays true because the worker is still running.
  EnableControl(hwnd_, control::MainButton, false);
}

void Window::OnClose() {
  if (!updating_) {
    DestroyWindow(hwnd_);
    return;
  }
  // The worker stops at the engine's next check; Poll closes the window then.
  RequestPause();
  closeRequested_ = true;
}

// The box has already toggled itself when this runs, while settings_ still holds the old choice.
// settings_ changes only after the save succeeds. If the stored choice is false, the user ticks
// the box and SaveSettings throws, SyncCheckBox unticks it again and false stays in force.
void Window::SaveSinglePlayer() {
  LauncherSettings changed = settings_;
  changed.singlePlayer = IsChecked(hwnd_, control::SinglePlayerBox);
  try {
    SaveSettings(changed, options_.launcherFolder);
  } catch (const std::exception& error) {
    SyncCheckBox();
    ShowStatus(text::UnableToSaveSettings, DescribeError(error));
    return;
  }
  settings_ = changed;
  UpdateControls();
}

void Window::ChooseFolder() {
  if (!options_.pickFolder) return;
  const std::optional<std::wstring> folder = options_.pickFolder(hwnd_, settings_.installPath);
  if (folder) ApplyChosenFolder(*folder);
}

// Saves a changed copy first, so a failed save leaves the old folder in use and on display.
void Window::ApplyChosenFolder(const std::wstring& folder) {
  LauncherSettings changed = settings_;
  changed.installPath = folder;
  try {
    SaveSettings(changed, options_.launcherFolder);
  } catch (const std::exception& error) {
    ShowStatus(text::UnableToSaveFolder, DescribeError(error));
    return;
  }
  settings_ = changed;
  // The label goes back to the launcher version alone, since a game version in it would belong to
  // the previous folder.
  SetControlText(hwnd_, control::VersionLabel, text::LauncherVersionLabel());
  SetProgressPosition(hwnd_, control::ProgressBar, ConnectingPercent);
  RefreshInstallState();
}

// Holding the process handle in gameProcess_ is what marks the game as running, so UpdateControls
// must come after the assignment to disable the controls. If LaunchGame throws, the assignment
// does not happen and the controls keep their state.
void Window::Play() {
  try {
    gameProcess_ = LaunchGame(settings_.installPath.wstring(), settings_.singlePlayer);
  } catch (const std::exception& error) {
    ShowStatus(text::UnableToStart, DescribeError(error));
    return;
  }
  ShowStatus(settings_.singlePlayer ? text::StartingSinglePlayer : text::StartingCoop, L"");
  UpdateControls();
}

}  // namespace vexa
