// The texts for a game's non-zero exit code.
#include <gtest/gtest.h>

#include "game/launch.h"

namespace vexa {
namespace {

// Checks GameExitMessage against a table in which 22 has a sentence of its own and its neighbours
// 21 and 23 get the general one. Codes print as unsigned decimals, so -1 cast to uint32_t reads
// 4294967295.
TEST(GameExitMessage, NamesTheSteamworksFailureAndPrintsEveryOtherCodeUnsigned) {
  const struct {
    uint32_t code;
    const wchar_t* text;
  } cases[] = {
      {22, L"The Starfold Ascend installation could not load its Steamworks runtime."},
      {1, L"Starfold Ascend exited with code 1."},
      {21, L"Starfold Ascend exited with code 21."},
      {23, L"Starfold Ascend exited with code 23."},
      {3221225477u, L"Starfold Ascend exited with code 3221225477."},
      {static_cast<uint32_t>(-1), L"Starfold Ascend exited with code 4294967295."},
  };
  for (const auto& c : cases) EXPECT_EQ(GameExitMessage(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace vexa
