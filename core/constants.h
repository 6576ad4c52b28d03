// Fixed values shared by every part of the launcher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "build_config.h"

namespace vexa {

// The version of this build, set once in the project's CMakeLists.txt.
inline constexpr char LauncherVersion[] = VEXA_LAUNCHER_VERSION;
inline constexpr wchar_t LauncherVersionW[] = L"" VEXA_LAUNCHER_VERSION;

// The release server used by the window and by command-line modes without a test URL.
// Set at build time (VEXA_RELEASE_URL).
extern const wchar_t* const DefaultReleaseUrl;

// Every hashing and download loop reads in blocks of this size.
inline constexpr size_t ReadBufferSize = 262144;

}  // namespace vexa
