// Byte-level rules for release paths. Pure functions; no platform calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexa {

// The game's two executables, at the top of an installation, as releases spell them.
inline constexpr std::string_view GameExecutable = "StarfoldAscend.exe";
inline constexpr std::string_view SinglePlayerExecutable = "StarfoldAscend-SP.exe";

// The ten files that make a folder an installation, in checking order, spelled as releases spell
// them (the rules compare them with ASCII letter case ignored).
inline constexpr std::array<std::string_view, 10> RequiredGameFiles = {
    GameExecutable,        SinglePlayerExecutable, "bin/launcher.dll",
    "bin/engine.dll",      "bin/client.dll",       "bin/server.dll",
    "bin/steam_api64.dll", "cfg/gameinfo.txt",     "content/version.inf",
    "content/starfoldascend_dir.vpk",
};

// What a release path may be, as data. The rules below are made of these lists, so anything that
// explains a refusal can quote them. Names are compared with ASCII letter case ignored.
inline constexpr size_t MaxReleasePathBytes = 240;
// Besides ASCII letters and digits, the only bytes a path may hold; "/" separates its names.
inline constexpr std::string_view PathPunctuation = " ._-+()/";
// Folders of the players' own data: no name in a release path may be one of them.
inline constexpr std::array<std::string_view, 8> SavedDataNames = {
    "save", "saves", "saved", "userdata", "demos", "screenshots", "custom", "user_custom",
};
// Windows device names, as the base of a name (the part before its first ".", trailing spaces
// removed), and the two that are device names followed by one digit.
inline constexpr std::array<std::string_view, 4> DeviceNames = {"con", "prn", "aux", "nul"};
inline constexpr std::array<std::string_view, 2> NumberedDeviceNames = {"com", "lpt"};
// Where files go: the two game executables at the top, the rest in three folders.
inline constexpr std::array<std::string_view, 2> TopLevelFiles = {GameExecutable, SinglePlayerExecutable};
inline constexpr std::string_view BinFolder = "bin/";  // any depth
inline constexpr std::string_view BinFileType = ".dll";
inline constexpr std::string_view ConfigFolder = "cfg/";  // no sub-folders
inline constexpr std::array<std::string_view, 3> ConfigFileTypes = {".cfg", ".rc", ".txt"};
inline constexpr std::string_view ConfigLicenseFile = "cfg/license";
inline constexpr std::string_view ContentFolder = "content/";  // any depth
inline constexpr std::array<std::string_view, 12> ContentFileTypes = {
    ".vpk", ".bsp", ".dx12pso", ".ain", ".inf", ".cur", ".ttf", ".otf", ".pcf", ".vmt", ".vtf", ".txt",
};

// Files that only game servers use: listed and published, never installed by players. A file is
// server-only by its name, in any folder, or by lying inside a folder of one of these names that is
// not at the top.
inline constexpr std::array<std::string_view, 3> ServerOnlyFileNames = {"dedicated.dll", "shaderapiempty.dll",
                                                                         "server.cfg"};
inline constexpr std::array<std::string_view, 2> ServerOnlyFolderNames = {"server", "dedicated"};
// Configuration files that players keep their own copy of: every file of this type in cfg/, and
// these. An update installs one only where the player has none, and never removes one.
inline constexpr std::string_view PreservedConfigFileType = ".cfg";
inline constexpr std::array<std::string_view, 3> PreservedConfigFiles = {"cfg/maplist.txt", "cfg/mapcycle.txt",
                                                                          "cfg/stats.txt"};

// The rule a release path breaks. A path is checked in this order and refused by the first.
enum class PathRule : uint8_t {
  Length,           // empty, or longer than MaxReleasePathBytes
  Character,        // a byte that is neither an ASCII letter or digit nor in PathPunctuation
  EmptyName,        // a "/" at either end, or two in a row
  NameEdge,         // a name that starts or ends with "." or " "
  SavedData,        // a name of SavedDataNames
  DeviceName,       // a name whose base is a Windows device name
  TopLevel,         // a file at the top that is not one of TopLevelFiles
  Folder,           // a top folder other than bin/, cfg/ and content/
  BinFileType,      // in bin/, a file that is not a BinFileType
  ConfigSubFolder,  // a folder inside cfg/
  ConfigFileType,   // in cfg/, a file that is neither license nor of ConfigFileTypes
  ContentFileType,  // in content/, a file not of ContentFileTypes
};

// A refused path: the rule, and the bytes it concerns: the byte (Character), the name (the name
// rules, Folder, ConfigSubFolder, and the file types), or the whole path (Length, TopLevel).
struct PathRefusal {
  PathRule rule = PathRule::Length;
  size_t offset = 0;
  size_t length = 0;
  bool operator==(const PathRefusal&) const = default;
};

// Path as written in the release list (case kept). None when it breaks no rule.
std::optional<PathRefusal> CheckReleasePath(std::string_view path);
bool IsAllowedReleasePath(std::string_view path);

// The following take a path lowered with ToLowerAscii.
bool IsServerOnlyFile(std::string_view lowerPath);
bool IsPreservedConfigFile(std::string_view lowerPath);

}  // namespace vexa
