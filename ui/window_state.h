// The state table of the window: which controls are enabled and what the buttons say, and what
// a click on a control does, as functions of the window's flags. No platform calls.
#pragma once

#include <string>

#include "ui/layer.h"

namespace vexa {

struct WindowFlags {
  bool ready = false;         // the folder holds a ready installation
  bool updating = false;      // a background update runs
  bool pauseRequested = false;
  bool gameRunning = false;   // the window holds a started game's process
  bool singlePlayer = false;
};

struct ControlStates {
  bool changeFolderEnabled;
  bool singlePlayerEnabled;
  bool playEnabled;
  std::wstring playText;
  bool mainEnabled;
  std::wstring mainText;
};

ControlStates ComputeControlStates(const WindowFlags& flags);

// The owner-drawn button drawn in the accent colour: Play when ready, else the main button.
int AccentButtonId(bool ready);

enum class ClickAction {
  None,
  SaveSinglePlayer,
  ChooseFolder,
  Play,
  Pause,
  BeginUpdate,
};

ClickAction ActionForClick(int controlId, const WindowFlags& flags);

}  // namespace vexa
