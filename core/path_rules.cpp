// Byte comparisons on short strings; no locale, no regular expressions, no platform calls.
#include "core/path_rules.h"

#include <cstddef>
#include <span>
#include <string>

#include "core/text.h"

namespace vexa {
namespace {

// Bytes of 0x80 and above fail every test whether char is signed or not, so non-ASCII UTF-8 text
// is refused.
bool IsAllowedByte(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return PathPunctuation.find(c) != std::string_view::npos;
}

// Compares a component as written with a name of the lists, ignoring ASCII letter case on both
// sides.
bool EqualsIgnoringCase(std::string_view component, std::string_view name) {
  // Equal lengths are settled first, which keeps name[i] in range in the loop below.
  if (component.size() != name.size()) return false;
  for (size_t i = 0; i < component.size(); ++i) {
    if (LowerAscii(component[i]) != LowerAscii(name[i])) return false;
  }
  return true;
}

bool EqualsAnyIgnoringCase(std::string_view text, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (EqualsIgnoringCase(text, name)) return true;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The base (up to the first ".", trailing spaces removed) names a Windows device.
bool HasDeviceBase(std::string_view component) {
  // Without a "." find gives npos and substr takes the whole name. "con .txt" gives "con ",
  // trimmed to "con", and is refused.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() == 3) return EqualsAnyIgnoringCase(base, DeviceNames);
  // "COM1.txt" has the base "COM1": a final digit after "COM", so it matches. "com10" has five
  // characters and passes.
  if (base.size() == 4 && IsDigit(base[3])) return EqualsAnyIgnoringCase(base.substr(0, 3), NumberedDeviceNames);
  return false;
}

// The rule one name breaks, if any.
std::optional<PathRule> NameFault(std::string_view component) {
  // Must come first: front() and back() are undefined on an empty view.
  if (component.empty()) return PathRule::EmptyName;
  const char first = component.front();
  const char last = component.back();
  // This also refuses "." and "..", so no accepted path can step out of its folder.
  if (first == '.' || first == ' ' || last == '.' || last == ' ') return PathRule::NameEdge;
  // The whole name is compared: "Saves" is refused, while "saves.txt" passes this rule.
  if (EqualsAnyIgnoringCase(component, SavedDataNames)) return PathRule::SavedData;
  if (HasDeviceBase(component)) return PathRule::DeviceName;
  return std::nullopt;
}

bool StartsWithLower(std::string_view text, std::string_view lowerPrefix) {
  return text.size() >= lowerPrefix.size() && EqualsIgnoringCase(text.substr(0, lowerPrefix.size()), lowerPrefix);
}

bool EndsWithLower(std::string_view text, std::string_view lowerSuffix) {
  return text.size() >= lowerSuffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - lowerSuffix.size()), lowerSuffix);
}

bool EndsWithAnyLower(std::string_view text, std::span<const std::string_view> lowerSuffixes) {
  for (std::string_view suffix : lowerSuffixes) {
    if (EndsWithLower(text, suffix)) return true;
  }
  return false;
}

PathRefusal Refusal(PathRule rule, size_t offset, size_t length) { return PathRefusal{rule, offset, length}; }

// The last name of the path, which the file-type rules concern.
PathRefusal FileNameRefusal(PathRule rule, std::string_view path) {
  // For "cfg/a.exe" the slash is at 3, so the refusal covers offset 4, length 5.
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return Refusal(rule, start, path.size() - start);
}

// Where a release may put a file, decided on the whole path with ASCII letter case ignored.
std::optional<PathRefusal> LocationFault(std::string_view path) {
  // Compares the whole path, so an executable's name inside a folder gets no exemption here.
  if (EqualsAnyIgnoringCase(path, TopLevelFiles)) return std::nullopt;
  // The prefix includes its "/": "binary/x.dll" does not match and ends as a Folder refusal.
  if (StartsWithLower(path, BinFolder)) {
    if (EndsWithLower(path, BinFileType)) return std::nullopt;
    return FileNameRefusal(PathRule::BinFileType, path);
  }
  if (StartsWithLower(path, ConfigFolder)) {
    // Tested ahead of the file types because this name has no extension and would fail them.
    if (EqualsIgnoringCase(path, ConfigLicenseFile)) return std::nullopt;
    const size_t start = ConfigFolder.size();
    // For "cfg/sub/a.cfg" start is 4 and slash is 7, so the refusal covers "sub": offset 4, length
    // 3.
    if (const size_t slash = path.find('/', start); slash != std::string_view::npos) {
      return Refusal(PathRule::ConfigSubFolder, start, slash - start);
    }
    if (EndsWithAnyLower(path, ConfigFileTypes)) return std::nullopt;
    return FileNameRefusal(PathRule::ConfigFileType, path);
  }
  if (StartsWithLower(path, ContentFolder)) {
    if (EndsWithAnyLower(path, ContentFileTypes)) return std::nullopt;
    return FileNameRefusal(PathRule::ContentFileType, path);
  }
  // Reached only outside the three known folders. "maps/a.bsp" is refused as a Folder with offset
  // 0, length 4.
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) return Refusal(PathRule::TopLevel, 0, path.size());
  return Refusal(PathRule::Folder, 0, slash);
}

}  // namespace

std::optional<PathRefusal> CheckReleasePath(std::string_view path) {
  if (path.empty() || path.size() > MaxReleasePathBytes) return Refusal(PathRule::Length, 0, path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Backslash and colon are not in PathPunctuation, so past this loop "/" is the only separator
    // left and no drive prefix is possible.
    if (!IsAllowedByte(path[i])) return Refusal(PathRule::Character, i, 1);
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // "bin/a.dll" is checked as the ranges 0 to 3 and 4 to 9. For "bin/" the second turn starts at
    // path.size(), where substr gives an empty name, refused as EmptyName.
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (const std::optional<PathRule> fault = NameFault(path.substr(start, end - start))) {
      return Refusal(*fault, start, end - start);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Location comes last, so a path with a bad name reports that name even when its folder is wrong
  // too.
  return LocationFault(path);
}

bool IsAllowedReleasePath(std::string_view path) { return !CheckReleasePath(path); }

bool IsServerOnlyFile(std::string_view lowerPath) {
  const size_t slash = lowerPath.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? lowerPath : lowerPath.substr(slash + 1);
  for (std::string_view serverName : ServerOnlyFileNames) {
    if (name == serverName) return true;
  }
  // A folder below the top: the name between two "/".
  for (std::string_view folderName : ServerOnlyFolderNames) {
    // The leading "/" keeps a top folder out: "bin/server/x.dll" matches, "server/x.dll" does not.
    const std::string folder = "/" + std::string(folderName) + "/";
    if (lowerPath.find(folder) != std::string_view::npos) return true;
  }
  return false;
}

bool IsPreservedConfigFile(std::string_view lowerPath) {
  // These comparisons are case-sensitive and rely on the lowered input; "CFG/a.cfg" would return
  // false.
  if (!lowerPath.starts_with(ConfigFolder)) return false;
  if (lowerPath.ends_with(PreservedConfigFileType)) return true;
  for (std::string_view preserved : PreservedConfigFiles) {
    if (lowerPath == preserved) return true;
  }
  return false;
}

}  // namespace vexa
