// The launcher release check: decides whether the listed launcher is newer, downloads it into an
// update folder beside the running launcher and starts it in its hand-off mode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/types.h"
#include "selfupdate/layer.h"

namespace vexa {

class HttpClient;

// True when a newer launcher was downloaded, verified and started; the caller then winds down.
// Nothing is created on disk unless the listed build is newer and differs from the running file.
bool StartSelfUpdate(const nlohmann::json& releaseList, HttpClient& http, const CancelFlag& cancel,
                     const ProgressCallback& progress, bool reopen);

// Where the update runs and how its folder is named. StartSelfUpdate uses the running executable
// (LocateLauncher) and the system's 64-bit millisecond counter; tests pass their own.
struct SelfUpdateHost {
  std::function<std::filesystem::path()> locateLauncher;  // canonical path of the launcher file
  std::function<uint64_t()> millisecondsSinceStart;
};

bool StartSelfUpdate(const nlohmann::json& releaseList, HttpClient& http, const CancelFlag& cancel,
                     const ProgressCallback& progress, bool reopen, const SelfUpdateHost& host);

}  // namespace vexa
