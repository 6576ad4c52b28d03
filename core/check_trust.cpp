/*
 * Decides per file whether the record can replace reading it, and per check whether the record may
 * be used at all or a full check is due; it keeps no state and takes the time from the caller.
 */
#include "core/check_trust.h"

#include <limits>

#include "core/text.h"

namespace vexa {

FileTrust JudgeFile(const RecordedFile* recorded, const std::optional<FileStamp>& found, const Entry& listed) {
  if (recorded == nullptr || !found || *found != recorded->stamp) return FileTrust::Hash;
  const std::optional<Digest> digest = DigestFromText(listed.sha256);
  if (!digest) return FileTrust::Hash;
  if (*digest != recorded->sha256) return FileTrust::OlderVersion;
  // The same digest at another size: the record and the list disagree, and reading decides.
  return recorded->stamp.size == listed.size ? FileTrust::Trusted : FileTrust::Hash;
}

bool IsRecordOfFolder(const CheckRecord& record, std::string_view folder, const FolderIdentity& identity) {
  return record.folderIdentity == identity && ToLowerAscii(record.folder) == ToLowerAscii(folder);
}

bool IsFullCheckDue(const FullCheckSchedule& schedule, const CheckSchedule& state, uint64_t now) {
  // With every = 16, a count of 14 gives 15 and is not due, while 15 gives 16 and is. Widening
  // first keeps the largest count from wrapping to 0.
  if (uint64_t{state.checksSinceFull} + 1 >= schedule.every) return true;
  if (now < state.lastFullCheck) return true;
  return now - state.lastFullCheck >= schedule.after;
}

CheckSchedule NextCheckSchedule(const CheckSchedule& state, bool fullCheck, uint64_t now) {
  if (fullCheck) return CheckSchedule{now, 0};
  CheckSchedule next = state;
  // Stops at the maximum, since wrapping to 0 would look like a recent full check.
  if (next.checksSinceFull < std::numeric_limits<uint32_t>::max()) ++next.checksSinceFull;
  return next;
}

}  // namespace vexa
