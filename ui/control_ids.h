// Identifiers of the window's child controls.
#pragma once

#include "ui/layer.h"

namespace vexa::control {

// Numbers by which the parent window finds its child controls, so no two may be equal; they run
// from 101 to 110, leaving out 104.
inline constexpr int ChangeFolderButton = 101;
inline constexpr int PlayButton = 102;
inline constexpr int MainButton = 103;
inline constexpr int FolderLabel = 105;
inline constexpr int StatusLine = 106;
inline constexpr int DetailLine = 107;
inline constexpr int ProgressBar = 108;
inline constexpr int VersionLabel = 109;
inline constexpr int SinglePlayerBox = 110;

}  // namespace vexa::control
