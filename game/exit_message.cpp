/*
 * Turns a game exit code into message text.
 */
#include <string>

#include "game/launch.h"

namespace vexa {

std::wstring GameExitMessage(uint32_t code) {
  if (code == 22) return L"The Starfold Ascend installation could not load its Steamworks runtime.";
  // The code is unsigned, so -1 reads as 4294967295.
  return L"Starfold Ascend exited with code " + std::to_wstring(code) + L".";
}

}  // namespace vexa
