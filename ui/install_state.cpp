#include "ui/install_state.h"

#include <exception>

#include "engine/folder_checks.h"

namespace vexa {

bool IsInstallationReady(const std::filesystem::path& folder) {
  try {
    const std::filesystem::path resolved = ResolveGameFolder(folder.wstring());
    const std::filesystem::path marker = resolved / L".vexa-launcher" / L"pending";
    EnsureNoReparsePoints(marker);
    if (std::filesystem::exists(marker)) return false;
    return HasRequiredGameFiles(resolved);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vexa
