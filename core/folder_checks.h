// Rules for every folder and file path the launcher touches.
#pragma once

#include <filesystem>
#include <string_view>

namespace vexa {

struct Release;

// Canonical absolute drive-letter folder without trailing separator.
std::filesystem::path ResolveGameFolder(std::wstring_view text);

// Refuses a path that passes through a junction or symbolic link.
void EnsureNoReparsePoints(const std::filesystem::path& path);

// name: release path in UTF-8 with forward slashes.
bool HasRegularFile(const std::filesystem::path& folder, std::string_view name);
bool HasRequiredGameFiles(const std::filesystem::path& folder);

// Canonical path of the running executable.
std::filesystem::path LocateLauncher();

// Whether a non-empty folder without an installation may receive the release.
void CheckNewInstallFolder(const std::filesystem::path& folder, const Release& release);

}  // namespace vexa
