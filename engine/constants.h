// Fixed values shared by every part of the launcher.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

inline constexpr char LauncherVersion[] = "1.1.1";
inline constexpr wchar_t LauncherVersionW[] = L"1.1.1";

// The release server used by the window and by command-line modes without a test URL.
// Set at build time (VEXA_RELEASE_URL).
extern const wchar_t* const DefaultReleaseUrl;

// Every hashing and download loop reads in blocks of this size.
inline constexpr size_t ReadBufferSize = 262144;

}  // namespace vexa
