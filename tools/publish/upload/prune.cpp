/*
 * Works out which files of a target only old releases need, and removes them. It lists the target
 * once, reads the release records found there, finds the live release by the digest of its list,
 * and splits the serials into kept and removed. Names used by kept releases form a set that
 * shields files from removal; the rest is weighed against the time the oldest kept release went
 * live. Nothing is removed until all records have been read and the time check has passed, so an
 * error before that point leaves the target as it was.
 */
#include "tools/publish/upload/prune.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/chunk_index.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "transfer/worker_pool.h"
#include "tools/publish/common/error_text.h"
#include "tools/publish/common/progress_report.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/common/sha256_stream.h"
#include "tools/publish/release/release_rules.h"
#include "tools/publish/upload/release_names.h"
#include "tools/publish/upload/release_record.h"

namespace vexa::publish {
namespace {

// One release as its records describe it. The names decide what is shielded or removed, the live
// record gives the times for the waiting period.
struct RecordedRelease {
  uint64_t serial = 0;
  std::optional<LiveRecord> live;  // none: never made live (a push in progress, or given up)
  ReleaseNames names;
};

// Rounds up, so that waiting as long as the text says is enough: 119 gives "119 s", 121 gives "3
// min" ((121 + 59) / 60), 7201 gives "3 h".
std::string Duration(int64_t seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 7200) return std::to_string((seconds + 59) / 60) + " min";
  return std::to_string((seconds + 3599) / 3600) + " h";
}

}  // namespace

PruneResult PruneTarget(const PruneRequest& request, const PushTarget& target, Console& console) {
  if (request.keep == 0) ThrowError("prune keeps at least the live release: --keep takes 1 or more.");
  const std::optional<std::string> live = target.ReadSmall(ReleaseListName, ReleaseListLimit);
  if (!live) ThrowError(target.Describe() + " has no " + ReleaseListName + ": there is no live release to keep, so nothing is pruned.");

  // Every file on the target, and the records among them.
  const std::map<std::string, uint64_t> files = target.List("");
  std::map<uint64_t, RecordedRelease> releases;
  for (const auto& [name, size] : files) {
    const std::optional<RecordName> record = ReadRecordName(name);
    // Only a recorded list makes an entry; a signature or live record without its list is not
    // taken as a release.
    if (record && record->kind == RecordKind::List) releases[record->serial].serial = record->serial;
  }
  for (auto& [serial, release] : releases) {
    const std::optional<std::string> list = target.ReadSmall(RecordListName(serial), ReleaseListLimit);
    if (!list) ThrowError("The record " + RecordListName(serial) + " went away while prune read it; run prune again.");
    try {
      release.names = NamedByRelease(CheckReleaseList(*list));
    } catch (const std::exception& error) {
      // One unreadable list stops the whole run: skipping it could remove files that a release
      // still to be kept names.
      ThrowError("The record " + RecordListName(serial) + " on " + target.Describe() +
                 " is not a release list launchers take, so prune cannot tell what it names: " + ErrorText(error));
    }
    if (files.contains(LiveRecordName(serial))) {
      const std::optional<std::string> text = target.ReadSmall(LiveRecordName(serial), ReleaseListLimit);
      release.live = text ? ParseLiveRecord(*text) : std::nullopt;
      // The digest ties the live record to this exact list. Without the match, its time and cache
      // lifetime could belong to another list recorded under the same serial.
      if (!release.live || release.live->listSha256 != Sha256Text(*list)) {
        ThrowError("The record " + LiveRecordName(serial) + " on " + target.Describe() + " cannot be read or is not of " +
                   RecordListName(serial) + "; push that release again to record it anew.");
      }
    }
  }

  // The live release must be the one recorded under its serial.
  uint64_t liveSerial = 0;
  // Compared by digest of the whole list, so a live list that shares a serial but differs in one
  // byte does not count as recorded. 0 stands for no match.
  for (const auto& [serial, release] : releases) {
    if (release.live && release.live->listSha256 == Sha256Text(*live)) liveSerial = serial;
  }
  if (liveSerial == 0) {
    ThrowError("The live " + std::string(ReleaseListName) + " on " + target.Describe() +
               " is not recorded under " + RecordFolder + ": push it with vexa-publish push (which records it) before pruning.");
  }

  // Kept: the live release, the keep - 1 made live before it, every release recorded above it.
  PruneResult result;
  uint64_t madeLive = 0;
  std::optional<int64_t> oldestKeptSince;
  uint64_t oldestKeptMaxAge = 0;
  // Goes from the highest serial down. With keep = 2, serials 3, 5, 7 and 8 all made live except
  // 8, and 7 live now: 8 is kept without counting, 7 and 5 use up the two places, 3 is removed. A
  // release below the live one that never went live is removed whatever keep says.
  for (auto release = releases.rbegin(); release != releases.rend(); ++release) {
    const uint64_t serial = release->first;
    if (serial > liveSerial || (release->second.live && madeLive < request.keep)) {
      if (serial <= liveSerial) {
        ++madeLive;
        // Overwritten at each step down, so it ends with the oldest kept release. It always gets a
        // value: the live release has a live record and keep is at least 1.
        oldestKeptSince = release->second.live->liveSince;
        oldestKeptMaxAge = release->second.live->maxAge;
      }
      result.kept.push_back(serial);
    } else {
      result.removed.push_back(serial);
    }
  }

  // What the kept releases name is never removed.
  std::set<std::string> needed;
  for (const uint64_t serial : result.kept) {
    const std::set<std::string> names = AllNames(releases.at(serial).names);
    needed.insert(names.begin(), names.end());
    // The records of kept releases are shielded too, in case a removed release names the same
    // path.
    needed.insert({RecordListName(serial), RecordSignatureName(serial), LiveRecordName(serial)});
  }
  // Removed: the objects no kept release names, the paths only removed releases named, and the
  // removed releases' records (last, so that a prune stopped halfway still knows their paths).
  std::vector<std::string> records;
  std::set<std::string> gone;
  uint64_t wait = 0;  // the longest cache lifetime of a removed list
  for (const auto& [name, size] : files) {
    // This also catches objects that no record names at all.
    if (name.starts_with(ObjectFolder) && !needed.contains(name)) gone.insert(name);
  }
  for (const uint64_t serial : result.removed) {
    const RecordedRelease& release = releases.at(serial);
    if (release.live) wait = std::max(wait, release.live->maxAge);
    for (const std::string& name : AllNames(release.names)) {
      // A name may be missing from the target already. Only names in files may go in, because
      // files.at() below raises on others.
      if (!needed.contains(name) && files.contains(name)) gone.insert(name);
    }
    for (const std::string& name : {RecordListName(serial), RecordSignatureName(serial), LiveRecordName(serial)}) {
      if (files.contains(name)) records.push_back(name);
    }
  }
  const bool removesAny = !gone.empty() || !records.empty();
  if (wait == 0) wait = oldestKeptMaxAge;  // files of lists never recorded: the lifetime lists are given here

  // Safe only once every removed list has outlived its cache lifetime and the margin since the
  // release that replaced it went live.
  const int64_t now = request.now();
  // For example, if the oldest kept release went live at 10000, with a wait of 300 and a margin of
  // 3600, removing may start at 13900.
  const int64_t safeFrom = *oldestKeptSince + static_cast<int64_t>(wait + request.marginSeconds);
  const bool early = removesAny && now < safeFrom;

  // Same order as the removal below: objects and paths first, records after them.
  for (const std::string& name : gone) {
    result.files.push_back(name);
    result.bytes += files.at(name);
  }
  for (const std::string& name : records) {
    result.files.push_back(name);
    result.bytes += files.at(name);
  }
  std::string keptText;
  for (const uint64_t serial : result.kept) keptText += (keptText.empty() ? "" : ", ") + std::to_string(serial);
  console.out << "Keeping " << result.kept.size() << (result.kept.size() == 1 ? " release (serial " : " releases (serials ")
              << keptText << "; " << liveSerial << " is live) whole on " << target.Describe() << ".\n";
  if (!removesAny) {
    console.out << "Nothing to remove.\n";
    return result;
  }
  const std::string when = "the newest list that replaced them went live at " + UtcText(*oldestKeptSince) + "; with its " +
                           std::to_string(wait) + " s cache lifetime and the " + std::to_string(request.marginSeconds) +
                           " s margin, removing is safe from " + UtcText(safeFrom);
  // A dry run comes before the refusal, so it lists the files even when it is too early and adds
  // how long is left.
  if (request.dryRun) {
    for (const std::string& name : result.files) console.out << "  would remove " << name << "\n";
    console.out << "Would remove " << result.files.size() << " files (" << Size(result.bytes) << ")"
                << (early ? ", not yet: " + when + " (in " + Duration(safeFrom - now) + ")" : "") << ".\n";
    return result;
  }
  if (early) {
    ThrowError("Not yet: launchers may still be working from a release this would remove: " + when + ", in " +
               Duration(safeFrom - now) + ". Nothing was removed.");
  }

  const CancelFlag never{false};
  const std::vector<std::string> first(gone.begin(), gone.end());
  ProgressReport progress(console.err, console.errIsTerminal, "removing", result.files.size(), 0);
  // Each worker takes its own index into first, so no two remove the same name. The records wait
  // for the loop below, after this call.
  RunWorkersOn(request.jobs, first.size(), never, [&](uint64_t k, const std::atomic<bool>& stop) {
    CheckCancelled(never, &stop);
    target.Remove(first[k]);
    progress.FileDone();
  });
  for (const std::string& name : records) {
    target.Remove(name);
    progress.FileDone();
  }
  progress.Finish();
  console.out << "Removed " << result.files.size() << " files (" << Size(result.bytes) << "): " << gone.size()
              << " objects and paths, and the records of " << result.removed.size()
              << (result.removed.size() == 1 ? " release.\n" : " releases.\n");
  return result;
}

}  // namespace vexa::publish
