/*
 * Reads a dotted three-part version in one pass over the text, either returning none or raising an
 * error for bad input.
 */
#include "selfupdate/launcher_version.h"

#include "core/errors.h"

namespace vexa {

std::optional<LauncherVersionParts> ReadLauncherVersion(std::string_view text) {
  LauncherVersionParts parts{};
  size_t position = 0;
  for (size_t index = 0; index < parts.size(); ++index) {
    size_t digits = 0;
    uint32_t value = 0;
    while (position < text.size() && text[position] != '.') {
      const char c = text[position];
      // The fourth digit is refused before it is added, so a part stays within 0 to 999.
      if (c < '0' || c > '9' || ++digits > 3) return std::nullopt;
      value = value * 10 + static_cast<uint32_t>(c - '0');
      ++position;
    }
    // Refuses empty parts, as in "1..3".
    if (digits == 0) return std::nullopt;
    parts[index] = value;
    const bool last = index + 1 == parts.size();
    if (last) {
      if (position != text.size()) return std::nullopt;
    } else {
      // Refuses too few parts, such as "1.2".
      if (position == text.size()) return std::nullopt;
      ++position;  // the "."
    }
  }
  return parts;
}

LauncherVersionParts ParseLauncherVersion(std::string_view text) {
  const std::optional<LauncherVersionParts> parts = ReadLauncherVersion(text);
  if (!parts) ThrowError(InvalidLauncherVersionMessage);
  return *parts;
}

}  // namespace vexa
