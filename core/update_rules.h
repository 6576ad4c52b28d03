// What an update does with each file, decided from the release and what the player's folder
// holds: the launcher's compare phase and apply stage ask these, and so does vexa-publish when
// it predicts an update. Pure rules; no platform calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexa {

// What the player's folder holds where a release file belongs.
enum class FolderCopy : uint8_t {
  None,      // nothing, or something that is not a regular file
  Matching,  // a regular file with the entry's size and SHA-256
  Other,     // a regular file with other bytes (an older release's, or the player's own)
};

// The update's decision for one file of the new release, with its reason.
enum class FileDecision : uint8_t {
  Fetch,        // the folder lacks the file or holds other bytes
  UpToDate,     // the folder's copy matches the entry
  PlayersCopy,  // a preserved configuration file the player has: never replaced
  ServerOnly,   // a file players never fetch (the launcher's Release leaves such files out)
};

// lowerPath is the file's path lowered with ToLowerAscii. The first reason that applies wins, in
// the order UpToDate, PlayersCopy, ServerOnly; otherwise the file is fetched.
FileDecision DecideFile(std::string_view lowerPath, FolderCopy copy);

// Whether an update deletes the player's file of the installed release when the new release no
// longer lists it: preserved configuration files stay.
bool RemovesUnlistedFile(std::string_view lowerPath);

}  // namespace vexa
