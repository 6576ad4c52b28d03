#include "selfupdate/launcher_version.h"

#include "engine/core/errors.h"

namespace vexa {

LauncherVersionParts ParseLauncherVersion(std::string_view text) {
  constexpr char message[] = "The launcher version in the release list is invalid.";
  LauncherVersionParts parts{};
  size_t position = 0;
  for (size_t index = 0; index < parts.size(); ++index) {
    size_t digits = 0;
    uint32_t value = 0;
    while (position < text.size() && text[position] != '.') {
      const char c = text[position];
      if (c < '0' || c > '9' || ++digits > 3) ThrowError(message);
      value = value * 10 + static_cast<uint32_t>(c - '0');
      ++position;
    }
    if (digits == 0) ThrowError(message);
    parts[index] = value;
    const bool last = index + 1 == parts.size();
    if (last) {
      if (position != text.size()) ThrowError(message);
    } else {
      if (position == text.size()) ThrowError(message);
      ++position;  // the "."
    }
  }
  return parts;
}

}  // namespace vexa
