// The engine's public face: one call that brings an installation folder to the published release.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/release_keys.h"
#include "core/types.h"
#include "engine/fast_check.h"
#include "engine/folder_compare.h"
#include "engine/layer.h"
#include "transfer/resilience.h"

namespace vexa {

class HttpClient;

// What Synchronize works with besides the folder. The product's services (ProductSyncServices)
// open a WinHTTP connection, look at the running processes, run the launcher self-update, carry
// the launcher's built-in release keys, and ask the installation's drive how many threads should
// check it and how much room it has left; a test replaces whichever of them is not the point of
// the test.
struct SyncServices {
  using Connect = std::function<std::unique_ptr<HttpClient>(std::wstring_view releaseUrl)>;
  using GameCheck = std::function<bool(const std::filesystem::path& folder)>;
  using SelfUpdate = std::function<bool(const nlohmann::json& releaseList, HttpClient& http,
                                        const CancelFlag& cancel, const ProgressCallback& progress, bool reopen)>;

  // Opens the connection to the release server at a release base URL (raises its own errors).
  Connect connect;
  // Whether a game executable runs from below the canonical installation folder.
  GameCheck isGameRunning;
  // Offered the release list in the launcher modes; true when a newer launcher was started
  // and this process should end.
  SelfUpdate startSelfUpdate;
  // Keys the release list must be signed with ("manifest.json.sig", checked before the list is
  // parsed, in every mode), and with them the rule that a list is never older than the installed
  // release ("serial"). Empty: the list is taken unsigned, as it is, and its serial is ignored.
  std::vector<ReleaseKey> releaseKeys;

  using CheckThreads = std::function<uint64_t(const std::filesystem::path& folder)>;
  using FreeSpace = std::function<std::optional<uint64_t>(const std::filesystem::path& folder)>;
  // Retries of the release list and of each file, and the parallel downloads' record schedule
  // (the product's: ResilientTransfers when the build has them, else none).
  TransferResilience resilience;

  // How many threads (1 to 4) check the files of the canonical installation folder.
  CheckThreads checkThreads;
  // Bytes this user may still write on the volume of the canonical installation folder, asked
  // before the first download; none when the volume does not tell.
  FreeSpace freeDiskSpace;

  // Whether files whose entries name a chunk index are built from the chunks the installation
  // already holds, fetching only the others. Off: every file is downloaded whole, as by a launcher
  // that does not read chunk indexes.
  bool chunkedUpdates = true;

  // Whether files whose entries name a packed object are fetched as zstd frames of it (decoded,
  // every chunk checked), the file's raw bytes taking over whenever the packed object cannot be
  // used. Off: every file is fetched raw, as by a launcher that does not read packed objects.
  bool packedObjects = true;

  // The check that trusts what it recorded (the product's: on when the build has VEXA_FAST_CHECK,
  // never a full check unless asked, the product's schedule). Off: every file is hashed, and the
  // check record and chunk maps are neither read nor written.
  FastCheckSettings fastCheck;
  using Clock = std::function<uint64_t()>;
  // The current time as a file time (CurrentFileTime), for the full-check schedule.
  Clock clock;
  // Told of every file the compare phase hashes (empty in the product; tests count reads with it).
  HashedFileObserver checkHashed;
};

SyncServices ProductSyncServices();

// folder: the installation folder as given (ignored in LauncherOnly mode).
// releaseUrl: release base URL whose path ends in "/". Runs with the product's services.
UpdateResult Synchronize(std::wstring_view folder, std::wstring_view releaseUrl, const CancelFlag& cancel,
                         const ProgressCallback& progress, UpdateMode mode);

// The same with the services given.
UpdateResult SynchronizeWith(const SyncServices& services, std::wstring_view folder, std::wstring_view releaseUrl,
                             const CancelFlag& cancel, const ProgressCallback& progress, UpdateMode mode);

}  // namespace vexa
