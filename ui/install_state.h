// Whether a folder holds a complete installation with no unfinished update.
#pragma once

#include <filesystem>
#include <string>

#include "ui/layer.h"

namespace vexa {

struct InstallationCheck {
  bool ready = false;
  // Empty when the check ran; otherwise why it could not (the DescribeError text): an
  // unsuitable folder, a link on the way or a query that failed.
  std::wstring problem;
};

// All required game files present and no pending marker. Never raises.
InstallationCheck CheckInstallation(const std::filesystem::path& folder);

// CheckInstallation(folder).ready: a folder that cannot be checked is not ready.
bool IsInstallationReady(const std::filesystem::path& folder);

}  // namespace vexa
