// How far the paths the launcher forms inside an installation folder reach beyond the folder's
// own path, and the longest folder with which all of them stay within what Windows takes
// without the extended "\\?\" form. Lengths count UTF-16 code units, as Windows does.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vexa {

struct Release;

// MAX_PATH (260) counts the terminating null: a file path may have 259 characters.
inline constexpr size_t MaxFilePathLength = 259;
// A folder is created only when an 8.3 name still fits below it, MAX_PATH - 12 with the null.
// (The MinGW runtime lists a folder of MAX_PATH characters or more wrongly, as the current
// folder: 247 keeps every folder the launcher creates well below that too.)
inline constexpr size_t MaxFolderPathLength = 247;
// The widest process id in decimal (4294967295), as WriteFileAtomically's temporary names hold it.
inline constexpr size_t MaxProcessIdDigits = 10;
// The shortest folder on a drive, "C:\a".
inline constexpr size_t ShortestFolderLength = 4;

// What the longest paths add to the installation folder's path.
struct PathReach {
  size_t file = 0;    // the longest file path formed inside the folder
  size_t folder = 0;  // the longest folder path created inside the folder
};

// Synchronize with this release: the state folder, its lock file and its files written through
// temporary copies; every release file in place and as a staged copy; and for every file of
// ParallelThreshold bytes or more the temporary copy of its resume record. With fastCheck (a
// launcher built with VEXA_FAST_CHECK) also the check record and the kept chunk maps, each
// written through a temporary copy.
PathReach SyncPathReach(const Release& release, bool fastCheck = false);

// Starting the game: the required game files (the two executables among them), the state folder,
// its lock file and the pending marker.
PathReach PlayPathReach();

// The longest folder path with which every path of reach fits; none when not even the shortest
// folder leaves room for them.
std::optional<size_t> LongestFolderFor(const PathReach& reach);

// Raises "This folder's path is too long: choose a folder whose path has at most N characters."
// when the canonical folder (no trailing separator) is longer than LongestFolderFor(reach), and
// "The release's file paths are too long for any installation folder." when there is no such
// length. The first message fits the window's one-line detail text, so the limit is never cut
// off (652 of its 674 pixels with Wine's wide fallback font).
void CheckFolderPathLength(std::wstring_view folder, const PathReach& reach);

// The number of UTF-16 code units of text (wchar_t holds whole code points outside Windows).
size_t Utf16Length(std::wstring_view text);

}  // namespace vexa
