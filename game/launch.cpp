#include "game/launch.h"

#include "engine/errors.h"

namespace vexa {

UniqueHandle LaunchGame(std::wstring_view, bool) {
  ThrowError("Starting the game is not available in this build.");
}

}  // namespace vexa
