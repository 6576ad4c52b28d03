#include "selfupdate/handoff.h"

#include "engine/errors.h"

namespace vexa {

void ApplyLauncherUpdate(std::wstring_view, uint32_t, std::string_view, std::string_view, bool) {
  ThrowError("Launcher updates are not available in this build.");
}

void CleanLauncherUpdate(std::wstring_view, uint32_t) {
  ThrowError("Launcher updates are not available in this build.");
}

}  // namespace vexa
