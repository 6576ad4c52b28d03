// The shell's folder picker.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ui/layer.h"

namespace vexa {

// Shows the modal folder dialog, opened at initialFolder when the shell can parse it. The chosen
// folder's file-system path; none when the dialog cannot be created, fails or is cancelled.
// Needs COM initialised on the calling thread.
std::optional<std::wstring> ShowFolderDialog(HWND owner, const std::filesystem::path& initialFolder);

}  // namespace vexa
