// The background update: one worker thread per run, progress copied under the mutex, and the
// timer tick that is the only path from the worker to the controls.
#include <exception>
#include <system_error>

#include "core/errors.h"
#include "core/process.h"
#include "core/progress_scale.h"
#include "game/launch.h"
#include "ui/control_ids.h"
#include "ui/controls.h"
#include "ui/install_state.h"
#include "ui/window.h"
#include "ui/window_texts.h"

namespace vexa {

// Resets all state shared with the worker before starting it, so Poll cannot take the previous
// run's workerDone_ or result for this one's.
void Window::BeginUpdate() {
  updating_ = true;
  {
    std::lock_guard lock(progressMutex_);  // no worker exists yet; the lock only documents it
    workerDone_ = false;
    result_.reset();
    errorText_.clear();
    snapshot_ = Progress{text::Preparing, L"", ConnectingPercent, 0};
  }
  // A cancel left set by an earlier run would otherwise reach the engine at once and make Poll
  // report a pause.
  cancel_.exchange(false);
  SetProgressPosition(hwnd_, control::ProgressBar, ConnectingPercent);
  ShowControl(hwnd_, control::ProgressBar, true);
  UpdateControls();
  try {
    // The worker owns a copy of the settings, so it never reads settings_ while the window's
    // thread may change it.
    worker_ = std::jthread([this, settings = settings_]() mutable { RunUpdate(std::move(settings)); });
  } catch (const std::system_error& error) {
    // With no thread running, workerDone_ would stay false and Poll would treat the update as in
    // progress on every tick.
    updating_ = false;
    ShowStatus(text::UpdateFailed, DescribeError(error));
    UpdateControls();
  }
}

void Window::RunUpdate(LauncherSettings settings) {
  std::optional<UpdateResult> outcome;
  std::wstring error;
  try {
    // Inside the try, so a std::exception from saving skips the engine and is reported like a
    // failed update.
    SaveSettings(settings, options_.launcherFolder);
    outcome = options_.engine(settings.installPath.wstring(), options_.releaseUrl, cancel_,
                              [this](const Progress& progress) { StoreProgress(progress); },
                              UpdateMode::LauncherThenGame);
  } catch (const std::exception& caught) {
    outcome.reset();
    error = DescribeError(caught);
  }
  // Outcome and flag are published under one lock, so a reader that sees workerDone_ also finds
  // the final result and error text.
  std::lock_guard lock(progressMutex_);
  result_ = std::move(outcome);
  errorText_ = std::move(error);
  workerDone_ = true;
}

void Window::StoreProgress(const Progress& progress) {
  std::lock_guard lock(progressMutex_);
  snapshot_ = progress;
}

void Window::PollGame() {
  // The zero timeout makes this a check, not a wait, so the tick does not block while the game
  // runs.
  if (!gameProcess_ || WaitForProcess(gameProcess_, 0) != WaitOutcome::Ended) return;
  const uint32_t code = ProcessExitCode(gameProcess_);
  gameProcess_.reset();
  if (code == 0) {
    ShowStatus(text::ReadyToPlay, L"");
  } else {
    ShowStatus(text::UnableToStart, GameExitMessage(code));
  }
  UpdateControls();
}

void Window::Poll() {
  PollGame();
  if (!updating_) return;

  Progress progress;
  bool done = false;
  {
    // Held only for the copy, so StoreProgress does not wait on the control updates below.
    std::lock_guard lock(progressMutex_);
    progress = snapshot_;
    done = workerDone_;
  }
  const bool pauseRequested = cancel_.load();
  ShowStatus(text::ProgressStatusLine(progress, pauseRequested), text::ProgressDetailLine(progress));
  SetProgressPosition(hwnd_, control::ProgressBar, progress.percent);
  if (!done) return;

  // Setting the flag is the worker's last step, so this join is brief.
  worker_.join();
  updating_ = false;
  std::optional<UpdateResult> result;
  std::wstring errorText;
  {
    std::lock_guard lock(progressMutex_);
    result = result_;
    errorText = errorText_;
  }
  if (closeRequested_ || (result && result->launcherUpdateStarted)) {
    DestroyWindow(hwnd_);
    return;
  }
  // Checked after failed runs too, since ready_ must reflect the folder, not the outcome.
  ready_ = IsInstallationReady(settings_.installPath);
  if (result) {
    SetControlText(hwnd_, control::VersionLabel, text::GameVersionLabel(result->version));
    SetProgressPosition(hwnd_, control::ProgressBar, DonePercent);
  }
  const text::StatusTexts outcome = text::UpdateOutcome(result, errorText, pauseRequested);
  ShowStatus(outcome.status, outcome.detail);
  UpdateControls();
}

}  // namespace vexa
