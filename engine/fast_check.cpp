#include "engine/fast_check.h"

#include <set>
#include <span>
#include <utility>

#include "core/file_stamp.h"
#include "core/file_system.h"
#include "core/folder_checks.h"
#include "core/state_files.h"
#include "core/state_paths.h"
#include "core/text.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// The record's bytes; none when it cannot be read whole, or is longer than any record.
std::optional<std::string> ReadRecordBytes(const fs::path& path) {
  WinError error = 0;
  const UniqueHandle file = OpenSharedRead(path, error);
  if (!file) return std::nullopt;
  uint64_t length = 0;
  if (ReadFileLength(file, length) != 0 || length > MaxCheckRecordBytes) return std::nullopt;
  std::string bytes(static_cast<size_t>(length) + 1, '\0');
  const std::optional<size_t> read = ReadFull(file, std::as_writable_bytes(std::span(bytes)));
  if (!read || *read != length) return std::nullopt;
  bytes.pop_back();
  return bytes;
}

// Whether the last run left the folder in the middle of an update.
bool LastRunUnfinished(const fs::path& stateFolder) {
  for (const fs::path& path : {PendingMarkerOf(stateFolder), PendingFilesOf(stateFolder), StagingFolderOf(stateFolder)}) {
    EnsureNoReparsePoints(path);
    if (QueryFileKind(path) != FileKind::None) return true;
  }
  return false;
}

RecordedFile Verified(const std::string& key, const FileStamp& stamp, const Entry& entry,
                      std::optional<ChunkIndexName> chunkMap) {
  RecordedFile file;
  file.path = key;
  file.stamp = stamp;
  file.sha256 = DigestFromText(entry.sha256).value_or(Digest{});
  file.chunkMap = std::move(chunkMap);
  return file;
}

}  // namespace

FastCheck::FastCheck(const FastCheckSettings& settings, const fs::path& folder, const fs::path& stateFolder,
                     const Release& release, uint64_t now)
    : enabled_(settings.enabled), folder_(folder), stateFolder_(stateFolder), release_(&release), now_(now) {
  if (!enabled_) return;
  checked_.resize(release.entries.size());
  store_.emplace(ChunkMapFolderOf(stateFolder));
  identity_ = ReadFolderIdentity(folder);
  reason_ = [&] {
    if (settings.fullCheck) return FullCheckReason::Asked;
    const fs::path recordPath = CheckRecordOf(stateFolder);
    EnsureNoReparsePoints(recordPath);
    if (QueryFileKind(recordPath) == FileKind::None) return FullCheckReason::NoRecord;
    const std::optional<std::string> bytes = ReadRecordBytes(recordPath);
    if (!bytes) return FullCheckReason::InvalidRecord;
    ParsedCheckRecord parsed = ParseCheckRecord(std::as_bytes(std::span(bytes->data(), bytes->size())));
    if (!parsed.record) return FullCheckReason::InvalidRecord;
    if (!identity_ || !IsRecordOfFolder(*parsed.record, ToUtf8(folder.native()), *identity_)) {
      return FullCheckReason::OtherFolder;
    }
    record_ = std::move(parsed.record);
    if (LastRunUnfinished(stateFolder)) return FullCheckReason::UnfinishedRun;
    if (IsFullCheckDue(settings.schedule, record_->schedule, now)) return FullCheckReason::Schedule;
    return FullCheckReason::None;
  }();
}

FolderCopy FastCheck::Check(size_t job, const std::string& key, const Entry& entry, const fs::path& local,
                            const std::function<FolderCopy()>& hash) {
  if (!enabled_) return hash();
  Checked& checked = checked_[job];
  const std::optional<FileStamp> found = ReadFileStamp(local);
  const RecordedFile* recorded = trusting() ? record_->Find(key) : nullptr;
  switch (JudgeFile(recorded, found, entry)) {
    case FileTrust::Trusted:
      checked.verified = *recorded;
      if (!checked.verified->chunkMap) checked.verified->chunkMap = entry.chunks;
      return FolderCopy::Matching;
    case FileTrust::OlderVersion:
      if (recorded->chunkMap && store_->Holds(*recorded->chunkMap)) checked.localChunkMap = recorded->chunkMap;
      return FolderCopy::Other;
    case FileTrust::Hash:
      break;
  }
  const FolderCopy copy = hash();
  // Recorded only when nothing about the file changed while it was read.
  if (copy == FolderCopy::Matching && found && found->size == entry.size && ReadFileStamp(local) == found) {
    checked.verified = Verified(key, *found, entry, entry.chunks);
  }
  return copy;
}

std::optional<ChunkIndexName> FastCheck::LocalChunkMap(size_t job) const {
  if (!enabled_) return std::nullopt;
  return checked_[job].localChunkMap;
}

void FastCheck::Forget() const {
  if (!enabled_) return;
  const fs::path recordPath = CheckRecordOf(stateFolder_);
  EnsureNoReparsePoints(recordPath);
  if (QueryFileKind(recordPath) == FileKind::Regular) fs::remove(recordPath);
}

void FastCheck::Record(const std::vector<FileUpdate>& updates, std::span<const FetchedChunkIndex> fetchedIndexes) {
  if (!enabled_) return;
  const fs::path recordPath = CheckRecordOf(stateFolder_);
  EnsureNoReparsePoints(recordPath);
  // Without the folder's identity no record could tell this folder from another.
  if (!identity_) {
    Forget();
    return;
  }
  std::set<const Entry*> moved;
  for (const FileUpdate& update : updates) moved.insert(update.entry);

  CheckRecord record;
  record.folder = ToUtf8(folder_.native());
  record.folderIdentity = *identity_;
  record.schedule = NextCheckSchedule(record_ ? record_->schedule : CheckSchedule{}, !trusting(), now_);
  record.files.reserve(release_->entries.size());
  size_t job = 0;
  for (const auto& [key, entry] : release_->entries) {
    Checked& checked = checked_[job++];
    if (moved.contains(&entry)) {
      // The staged copy was verified before it was moved; the move keeps its bytes.
      const std::optional<FileStamp> stamp = ReadFileStamp(folder_ / ToWide(entry.path));
      if (stamp && stamp->size == entry.size) record.files.push_back(Verified(key, *stamp, entry, entry.chunks));
    } else if (checked.verified) {
      record.files.push_back(std::move(*checked.verified));
      checked.verified.reset();
    }
  }
  WriteFileAtomically(recordPath, FormatCheckRecord(record));

  std::vector<ChunkIndexName> named;
  for (const RecordedFile& file : record.files) {
    if (file.chunkMap) named.push_back(*file.chunkMap);
  }
  store_->KeepOnly(named, fetchedIndexes);
}

}  // namespace vexa
