#include "selfupdate/launcher_version.h"

#include "core/errors.h"

namespace vexa {

LauncherVersionParts ParseLauncherVersion(std::string_view text) {
  LauncherVersionParts parts{};
  size_t position = 0;
  for (size_t index = 0; index < parts.size(); ++index) {
    size_t digits = 0;
    uint32_t value = 0;
    while (position < text.size() && text[position] != '.') {
      const char c = text[position];
      if (c < '0' || c > '9' || ++digits > 3) ThrowError(InvalidLauncherVersionMessage);
      value = value * 10 + static_cast<uint32_t>(c - '0');
      ++position;
    }
    if (digits == 0) ThrowError(InvalidLauncherVersionMessage);
    parts[index] = value;
    const bool last = index + 1 == parts.size();
    if (last) {
      if (position != text.size()) ThrowError(InvalidLauncherVersionMessage);
    } else {
      if (position == text.size()) ThrowError(InvalidLauncherVersionMessage);
      ++position;  // the "."
    }
  }
  return parts;
}

}  // namespace vexa
