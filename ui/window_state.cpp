/*
 * Turns the window's flags into control states, texts and click actions, keeping nothing between
 * calls. Clicks on the folder, play-mode and Play controls pass the same Idle test that enables
 * them, so a click that arrives late does nothing.
 */
#include "ui/window_state.h"

#include "ui/control_ids.h"
#include "ui/window_texts.h"

namespace vexa {
namespace {

bool Idle(const WindowFlags& flags) { return !flags.updating && !flags.gameRunning; }

}  // namespace

ControlStates ComputeControlStates(const WindowFlags& flags) {
  ControlStates states;
  states.changeFolderEnabled = Idle(flags);
  states.singlePlayerEnabled = Idle(flags);
  states.playEnabled = flags.ready && Idle(flags);
  states.playText = flags.gameRunning    ? text::Running
                    : flags.singlePlayer ? text::PlaySinglePlayer
                                         : text::PlayCoop;
  // The main button stays enabled during an update because it then acts as Pause; once a pause is
  // requested it is disabled but still reads "Pause".
  states.mainEnabled = !flags.gameRunning && !(flags.updating && flags.pauseRequested);
  states.mainText = flags.updating ? text::Pause : flags.ready ? text::Update : text::Download;
  return states;
}

int AccentButtonId(bool ready) { return ready ? control::PlayButton : control::MainButton; }

ClickAction ActionForClick(int controlId, const WindowFlags& flags) {
  switch (controlId) {
    case control::SinglePlayerBox:
      return Idle(flags) ? ClickAction::SaveSinglePlayer : ClickAction::None;
    case control::ChangeFolderButton:
      return Idle(flags) ? ClickAction::ChooseFolder : ClickAction::None;
    case control::PlayButton:
      return flags.ready && Idle(flags) ? ClickAction::Play : ClickAction::None;
    case control::MainButton:
      // updating is tested first, so during an update a click can never begin a second one.
      if (flags.updating) return ClickAction::Pause;
      return flags.gameRunning ? ClickAction::None : ClickAction::BeginUpdate;
    default:
      return ClickAction::None;
  }
}

}  // namespace vexa
