/*
 * Resolves the folder paths on first use and keeps them, so that later calls work on the same
 * locations. The record can be read once before the lock and is read again under it by Open, which
 * needs the state folder to exist before locking.
 */
#include "engine/installation.h"

#include "core/folder_checks.h"
#include "core/state_files.h"
#include "core/state_paths.h"

namespace vexa {

const std::filesystem::path& Installation::folder() {
  if (!folder_) folder_ = ResolveGameFolder(given_);
  return *folder_;
}

const std::filesystem::path& Installation::stateFolder() {
  if (!stateFolder_) stateFolder_ = StateFolderOf(folder());
  return *stateFolder_;
}

std::optional<Installation::Record> Installation::ReadRecord() {
  std::optional<std::string> text = ReadInstalledRecordText(stateFolder());
  if (!text) return std::nullopt;
  if (record_ && record_->text == *text) return record_;
  nlohmann::json document = ParseReleaseText(*text);
  return Record{std::move(*text), std::move(document)};
}

uint64_t Installation::InstalledSerialBeforeLock() {
  record_ = ReadRecord();
  return record_ ? ReadReleaseSerial(record_->document) : 0;
}

void Installation::Open() {
  std::filesystem::create_directories(stateFolder());
  lock_ = LockInstallation(stateFolder());
  record_ = ReadRecord();
  // Full validation happens only here, so InstalledSerialBeforeLock can return a serial from a
  // record that Open then rejects.
  if (record_) installed_ = ValidateRelease(record_->document);
}

uint64_t Installation::InstalledSerial() const { return record_ ? ReadReleaseSerial(record_->document) : 0; }

}  // namespace vexa
