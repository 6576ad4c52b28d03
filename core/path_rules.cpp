// Byte comparisons on short strings; no locale, no regular expressions, no platform calls.
#include "core/path_rules.h"

#include <cstddef>
#include <span>

#include "core/release_list.h"
#include "core/text.h"

namespace vexa {
namespace {

constexpr size_t MaxReleasePathBytes = 240;

constexpr std::string_view ForbiddenComponents[] = {
    "save", "saves", "saved", "userdata", "demos", "screenshots", "custom", "user_custom",
};

constexpr std::string_view ContentFileTypes[] = {
    ".vpk", ".bsp", ".dx12pso", ".ain", ".inf", ".cur", ".ttf", ".otf", ".pcf", ".vmt", ".vtf", ".txt",
};

constexpr std::string_view ServerOnlyFileNames[] = {"dedicated.dll", "shaderapiempty.dll", "server.cfg"};

constexpr std::string_view PreservedConfigFiles[] = {"cfg/maplist.txt", "cfg/mapcycle.txt", "cfg/stats.txt"};

bool IsAllowedByte(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case ' ': case '.': case '_': case '-': case '+': case '(': case ')': case '/':
      return true;
    default:
      return false;
  }
}

// Compares a component as written with a lower-case name, ignoring ASCII letter case.
bool EqualsLower(std::string_view component, std::string_view lowerName) {
  if (component.size() != lowerName.size()) return false;
  for (size_t i = 0; i < component.size(); ++i) {
    if (LowerAscii(component[i]) != lowerName[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The base (up to the first ".", trailing spaces removed) names a Windows device.
bool HasDeviceBase(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() == 3) {
    return EqualsLower(base, "con") || EqualsLower(base, "prn") || EqualsLower(base, "aux") ||
           EqualsLower(base, "nul");
  }
  if (base.size() == 4 && IsDigit(base[3])) {
    const std::string_view stem = base.substr(0, 3);
    return EqualsLower(stem, "com") || EqualsLower(stem, "lpt");
  }
  return false;
}

bool IsAllowedComponent(std::string_view component) {
  if (component.empty()) return false;
  const char first = component.front();
  const char last = component.back();
  if (first == '.' || first == ' ' || last == '.' || last == ' ') return false;
  for (std::string_view forbidden : ForbiddenComponents) {
    if (EqualsLower(component, forbidden)) return false;
  }
  return !HasDeviceBase(component);
}

bool StartsWithLower(std::string_view text, std::string_view lowerPrefix) {
  return text.size() >= lowerPrefix.size() && EqualsLower(text.substr(0, lowerPrefix.size()), lowerPrefix);
}

bool EndsWithLower(std::string_view text, std::string_view lowerSuffix) {
  return text.size() >= lowerSuffix.size() && EqualsLower(text.substr(text.size() - lowerSuffix.size()), lowerSuffix);
}

bool EndsWithAnyLower(std::string_view text, std::span<const std::string_view> lowerSuffixes) {
  for (std::string_view suffix : lowerSuffixes) {
    if (EndsWithLower(text, suffix)) return true;
  }
  return false;
}

// Where a release may put a file, decided on the whole path with ASCII letter case ignored.
bool IsAllowedLocation(std::string_view path) {
  if (EqualsLower(path, "starfoldascend.exe") || EqualsLower(path, "starfoldascend-sp.exe")) return true;
  if (StartsWithLower(path, "bin/")) return EndsWithLower(path, ".dll");
  if (StartsWithLower(path, "cfg/")) {
    if (EqualsLower(path, "cfg/license")) return true;
    if (path.find('/', 4) != std::string_view::npos) return false;
    return EndsWithLower(path, ".cfg") || EndsWithLower(path, ".rc") || EndsWithLower(path, ".txt");
  }
  if (StartsWithLower(path, "content/")) return EndsWithAnyLower(path, ContentFileTypes);
  return false;
}

}  // namespace

bool IsAllowedReleasePath(std::string_view path) {
  if (path.empty() || path.size() > MaxReleasePathBytes) return false;
  for (char c : path) {
    if (!IsAllowedByte(c)) return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (!IsAllowedComponent(path.substr(start, end - start))) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return IsAllowedLocation(path);
}

bool IsServerOnlyFile(std::string_view lowerPath) {
  const size_t slash = lowerPath.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? lowerPath : lowerPath.substr(slash + 1);
  for (std::string_view serverName : ServerOnlyFileNames) {
    if (name == serverName) return true;
  }
  return lowerPath.find("/server/") != std::string_view::npos ||
         lowerPath.find("/dedicated/") != std::string_view::npos;
}

bool IsPreservedConfigFile(std::string_view lowerPath) {
  if (!lowerPath.starts_with("cfg/")) return false;
  if (lowerPath.ends_with(".cfg")) return true;
  for (std::string_view preserved : PreservedConfigFiles) {
    if (lowerPath == preserved) return true;
  }
  return false;
}

bool ListsRequiredGameFiles(const Release& release) {
  for (std::string_view required : RequiredGameFiles) {
    const auto found = release.entries.find(std::string(required));
    if (found == release.entries.end() || found->second.size == 0) return false;
  }
  return true;
}

}  // namespace vexa
