/*
 * Accepts release files in the installation folder from the record of an earlier check, so that
 * only the doubtful ones are hashed, and writes the record for the next run. Construction loads
 * the old record and settles whether it may be used; Check then judges each file by its stamp and
 * keeps the result in the slot of its job. Record merges those slots with fresh stamps of the
 * files an apply moved. Slots carry no key, so job numbers must follow the order of the release's
 * entries. The folder listings behind the stamps are shared by the checking threads under a mutex.
 */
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

// Whether the last run left the folder in the middle of an update.
bool LastRunUnfinished(const fs::path& stateFolder) {
  // Anything at one of these paths counts, whatever its kind. ApplyStagedRelease removes the
  // staging folder last, so a run stopped just after the marker went is still noticed.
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
  // With the setting off, checked_ stays empty and store_ unset, so each method that uses them has
  // to test enabled_ first.
  if (!enabled_) return;
  // Sized once for all entries, so that jobs can fill their own slots without the container
  // growing under them.
  checked_.resize(release.entries.size());
  store_.emplace(ChunkMapFolderOf(stateFolder));
  identity_ = ReadFolderIdentity(folder);
  // The first reason that applies wins, and the order matters: the record has to exist, parse and
  // belong to this folder before its schedule can be read.
  reason_ = [&] {
    if (settings.fullCheck) return FullCheckReason::Asked;
    const fs::path recordPath = CheckRecordOf(stateFolder);
    EnsureNoReparsePoints(recordPath);
    if (QueryFileKind(recordPath) == FileKind::None) return FullCheckReason::NoRecord;
    const std::optional<std::string> bytes = ReadWholeFile(recordPath, MaxCheckRecordBytes);
    if (!bytes) return FullCheckReason::InvalidRecord;
    ParsedCheckRecord parsed = ParseCheckRecord(std::as_bytes(std::span(bytes->data(), bytes->size())));
    if (!parsed.record) return FullCheckReason::InvalidRecord;
    if (!identity_ || !IsRecordOfFolder(*parsed.record, ToUtf8(folder.native()), *identity_)) {
      return FullCheckReason::OtherFolder;
    }
    // Kept even if one of the next two tests demands a full check, because Record carries its
    // schedule on. After an earlier return record_ is unset and Record starts from a default
    // schedule.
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
  const std::optional<FileStamp> found = StampOf(local);
  const RecordedFile* recorded = trusting() ? record_->Find(key) : nullptr;
  switch (JudgeFile(recorded, found, entry)) {
    case FileTrust::Trusted:
      checked.verified = *recorded;
      // A recorded file without a chunk map takes the name the release now gives for the same
      // content.
      if (!checked.verified->chunkMap) checked.verified->chunkMap = entry.chunks;
      return FolderCopy::Matching;
    case FileTrust::OlderVersion:
      // The file needs fetching, but the map of its present bytes is offered through
      // LocalChunkMap, provided the store still has it.
      if (recorded->chunkMap && store_->Holds(*recorded->chunkMap)) checked.localChunkMap = recorded->chunkMap;
      return FolderCopy::Other;
    case FileTrust::Hash:
      break;
  }
  const FolderCopy copy = hash();
  // Recorded only when nothing about the file changed while it was read. (A file put in its place
  // meanwhile has another index: the record then names one that is gone, and the next check reads.)
  if (copy == FolderCopy::Matching && found && found->size == entry.size &&
      ReadSizeAndTime(local) == SizeAndTime{found->size, found->lastWriteTime}) {
    checked.verified = Verified(key, *found, entry, entry.chunks);
  }
  return copy;
}

// Lists the whole parent folder once and looks the name up there: "C:\Game\data\a.pak" splits into
// "C:\Game\data" and "a.pak". A path without a separator has no stamp. Listings are kept, so later
// changes to a folder do not show here.
std::optional<FileStamp> FastCheck::StampOf(const fs::path& local) {
  // The folder and the name from the text itself: this runs for every file, twice.
  const std::wstring_view text = local.native();
  const size_t separator = text.find_last_of(L"\\/");
  if (separator == std::wstring_view::npos) return std::nullopt;
  const std::wstring_view parent = text.substr(0, separator);
  std::shared_ptr<const FolderStamps> listing;
  {
    const std::lock_guard lock(listingsMutex_);
    if (const auto known = listings_.find(parent); known != listings_.end()) listing = known->second;
  }
  if (!listing) {
    // Listed outside the lock, so that the other checking threads go on meanwhile; two threads
    // that list one folder at once keep the first listing.
    const uint32_t volume = identity_ ? identity_->volumeSerial : 0;
    auto listed = std::make_shared<const FolderStamps>(ReadFolderStamps(parent, volume));
    const std::lock_guard lock(listingsMutex_);
    listing = listings_.try_emplace(std::wstring(parent), std::move(listed)).first->second;
  }
  // The listing is const and held by a shared pointer, so the lookup needs no lock.
  return listing->Find(std::wstring(text.substr(separator + 1)));
}

void FastCheck::EnsureNoLinks(const fs::path& path) {
  if (!links_.EnsureParent(path)) return;
  // Listed only below folders found plain: the listing is of the folder itself.
  if (StampOf(path)) return;
  // Reached only when the listing has no stamp for the last component, which then gets a check of
  // its own.
  LinkCheckedFolders::EnsureLast(path);
}

std::optional<ChunkIndexName> FastCheck::LocalChunkMap(size_t job) const {
  if (!enabled_) return std::nullopt;
  return checked_[job].localChunkMap;
}

std::optional<ChunkIndexName> FastCheck::DroppedFileChunkMap(const std::string& key, const fs::path& local) {
  if (!enabled_ || !trusting()) return std::nullopt;
  const RecordedFile* recorded = record_->Find(key);
  if (recorded == nullptr || !recorded->chunkMap || !store_->Holds(*recorded->chunkMap)) return std::nullopt;
  const std::optional<FileStamp> found = StampOf(local);
  // Nothing is hashed here, so the whole stamp must equal the recorded one before the old map may
  // stand for the file's bytes.
  if (!found || *found != recorded->stamp) return std::nullopt;
  return recorded->chunkMap;
}

void FastCheck::Forget() const {
  if (!enabled_) return;
  const fs::path recordPath = CheckRecordOf(stateFolder_);
  EnsureNoReparsePoints(recordPath);
  if (QueryFileKind(recordPath) == FileKind::Regular) fs::remove(recordPath);
}

// Empties the slots as it goes, so a second call would lose the files that were verified in place.
void FastCheck::Record(const std::vector<FileUpdate>& updates, std::span<const FetchedChunkIndex> fetchedIndexes) {
  if (!enabled_) return;
  const fs::path recordPath = CheckRecordOf(stateFolder_);
  EnsureNoReparsePoints(recordPath);
  // Without the folder's identity no record could tell this folder from another.
  if (!identity_) {
    Forget();
    return;
  }
  // Compared by address: each update must point at the entry inside this release, since an equal
  // copy would not be found.
  std::set<const Entry*> moved;
  for (const FileUpdate& update : updates) moved.insert(update.entry);

  CheckRecord record;
  record.folder = ToUtf8(folder_.native());
  record.folderIdentity = *identity_;
  record.schedule = NextCheckSchedule(record_ ? record_->schedule : CheckSchedule{}, !trusting(), now_);
  record.files.reserve(release_->entries.size());
  // The folders files were moved into, listed afresh.
  std::map<std::wstring, FolderStamps> listings;
  size_t job = 0;
  for (const auto& [key, entry] : release_->entries) {
    // The counter advances for moved files too; skipping them would pair every later entry with
    // another file's slot.
    Checked& checked = checked_[job++];
    if (moved.contains(&entry)) {
      // The staged copy was verified before it was moved; the move keeps its bytes.
      const fs::path local = folder_ / ToWide(entry.path);
      // Only the first file of a folder adds a listing, so three files moved into one folder cost
      // one listing.
      auto [listing, added] = listings.try_emplace(local.parent_path().native());
      if (added) listing->second = ReadFolderStamps(local.parent_path(), identity_->volumeSerial);
      const std::optional<FileStamp> stamp = listing->second.Find(local.filename().native());
      // A moved file that is missing from the listing or has another size is left out of the
      // record rather than vouched for.
      if (stamp && stamp->size == entry.size) record.files.push_back(Verified(key, *stamp, entry, entry.chunks));
    } else if (checked.verified) {
      record.files.push_back(std::move(*checked.verified));
      checked.verified.reset();
    }
  }
  // Written before the store is trimmed. A stop in between can leave names of maps the store
  // lacks, so readers of the record ask Holds first.
  WriteFileAtomically(recordPath, FormatCheckRecord(record));

  std::vector<ChunkIndexName> named;
  for (const RecordedFile& file : record.files) {
    if (file.chunkMap) named.push_back(*file.chunkMap);
  }
  store_->KeepOnly(named, fetchedIndexes);
}

}  // namespace vexa
