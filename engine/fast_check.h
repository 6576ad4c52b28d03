// The check that trusts what it recorded (VEXA_FAST_CHECK), for one run of Synchronize: which
// files the compare phase may take from the check record (core/check_record.h) instead of
// hashing them, and the record the run leaves for the next one. Without the setting nothing of
// it is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/check_record.h"
#include "core/check_trust.h"
#include "core/chunk_map_store.h"
#include "core/file_stamp.h"
#include "core/folder_checks.h"
#include "core/release_list.h"
#include "core/update_rules.h"
#include "engine/layer.h"
#include "transfer/file_update.h"

namespace vexa {

// How Synchronize checks a folder, a value of SyncServices.
struct FastCheckSettings {
  // Off (a launcher without the setting): every file is hashed, and no record is read or written.
  bool enabled = false;
  // This run hashes every file whatever the record says (--sync ... --verify), and records anew.
  bool fullCheck = false;
  FullCheckSchedule schedule;
};

// Why a run with the setting hashes every file; None when it trusts its record.
enum class FullCheckReason : uint8_t {
  None,
  Asked,          // fullCheck
  NoRecord,       // none in the state folder (the first run, or one stopped during its apply)
  InvalidRecord,  // one that cannot be read, or that the parser refuses
  OtherFolder,    // one written for another folder (copied here, or the folder was made anew)
  UnfinishedRun,  // the last run did not end: pending marker, pending-files record or staging folder left
  Schedule,       // IsFullCheckDue
};

class FastCheck {
 public:
  // The check of a launcher without the setting.
  FastCheck() = default;

  // Reads the record and decides whether this run trusts it. Called under the installation lock,
  // before anything in the state folder is tidied (the staging folder, the pending files), with
  // the canonical folder and its state folder; now is the current file time. Raises the link
  // refusal for a record path through a link.
  FastCheck(const FastCheckSettings& settings, const std::filesystem::path& folder,
            const std::filesystem::path& stateFolder, const Release& release, uint64_t now);

  FastCheck(const FastCheck&) = delete;
  FastCheck& operator=(const FastCheck&) = delete;

  bool enabled() const { return enabled_; }
  FullCheckReason fullCheckReason() const { return reason_; }

  // The compare phase's verdict on one release file: job is its position in release order, key
  // its lower-cased path, local its path in the folder (already link-checked); hash gives today's
  // verdict by reading it (CompareWithEntry). A trusted file counts as Matching and an older
  // version as Other without hash being called; every other file is hashed, and one that matches
  // while its stamp stays the same throughout is recorded. Safe on several threads for distinct
  // jobs.
  FolderCopy Check(size_t job, const std::string& key, const Entry& entry, const std::filesystem::path& local,
                   const std::function<FolderCopy()>& hash);

  // EnsureNoReparsePoints for the compare phase's paths, with its refusals: folders are looked at
  // once per run, and a file that its folder's listing shows as a regular file is not looked at
  // again. Safe on several threads.
  void EnsureNoLinks(const std::filesystem::path& path);

  // For the update of the file at position job: the kept chunk map of the bytes the local file is
  // trusted to hold (an older version whose recorded map the store holds), else none.
  std::optional<ChunkIndexName> LocalChunkMap(size_t job) const;

  // For a file of the installed release that the new release drops (key its lower-cased path,
  // local its path in the folder): the kept chunk map of the bytes it is trusted to hold (its
  // stamp is the recorded one, and the store holds its recorded map), else none. Not read.
  std::optional<ChunkIndexName> DroppedFileChunkMap(const std::string& key, const std::filesystem::path& local);

  // The apply stage, before its first change: the record goes, so that a run stopped from here on
  // leaves none and the next one hashes everything.
  void Forget() const;

  // The apply stage, after its moves and removals: records every release file verified in place
  // (each moved into place, stamped now, and each the compare phase trusted or hashed right),
  // written atomically, and keeps the chunk maps the record names from those kept already and
  // fetchedIndexes. Raises the atomic writer's errors.
  void Record(const std::vector<FileUpdate>& updates, std::span<const FetchedChunkIndex> fetchedIndexes);

 private:
  struct Checked {
    std::optional<RecordedFile> verified;
    std::optional<ChunkIndexName> localChunkMap;
  };

  bool trusting() const { return reason_ == FullCheckReason::None; }
  // What the listing of the file's folder says of it (listed once per folder and run).
  std::optional<FileStamp> StampOf(const std::filesystem::path& local);

  bool enabled_ = false;
  FullCheckReason reason_ = FullCheckReason::Asked;
  std::filesystem::path folder_;
  std::filesystem::path stateFolder_;
  const Release* release_ = nullptr;
  uint64_t now_ = 0;
  std::optional<FolderIdentity> identity_;
  std::optional<CheckRecord> record_;
  std::optional<ChunkMapStore> store_;
  std::vector<Checked> checked_;  // by job, each written by the one thread that checks it
  // The folders listed so far, by their path as the release's paths form it.
  std::mutex listingsMutex_;
  std::map<std::wstring, std::shared_ptr<const FolderStamps>, std::less<>> listings_;
  LinkCheckedFolders links_;
};

}  // namespace vexa
