/*
 * Publishes a release folder to a target in an order that makes the release visible only when its
 * files are there. The release is first verified and compared with its own list and with the live
 * one, so a refusal at that stage sends nothing. Then come the record of the list, the missing
 * objects, the files at their paths, the signature, the list itself and finally the record that it
 * went live. Workers send objects and paths in parallel and share the counts in the result under
 * one mutex. A push that was stopped can be run again: each step first looks at what the target
 * holds.
 */
#include "tools/publish/upload/push.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/chunk_index.h"
#include "core/digest_text.h"
#include "core/errors.h"
#include "core/release_list.h"
#include "net/http_client.h"
#include "transfer/worker_pool.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/progress_report.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/common/sha256_stream.h"
#include "tools/publish/release/release_rules.h"
#include "tools/publish/release/release_source.h"
#include "tools/publish/release/release_verifier.h"
#include "tools/publish/upload/release_names.h"
#include "tools/publish/upload/release_record.h"

namespace vexa::publish {
namespace {

// A file to send, either an object or a file at its path. An empty digest means the object's name
// does not give one, so it is sent without a digest to check against.
struct LocalFile {
  std::string name;  // below the release base
  std::filesystem::path path;
  uint64_t size = 0;
  std::string sha256;  // as listed for a file at its path, the name of an object named by its digest; else empty
};

// A name below objects/ that every target takes as it is: folder names and file names of
// A-Z a-z 0-9 . _ -, none starting with ".".
bool PublishableObjectName(std::string_view name) {
  // Refusing parts that start with "." also shuts out "." and "..", as well as hidden files.
  for (size_t start = 0; start < name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part.starts_with('.')) return false;
    for (const char c : part) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) {
        return false;
      }
    }
    start = end + 1;
  }
  return !name.empty();
}

// Every file under the release folder's objects/, whatever it holds: each is an object whose
// name fixes its bytes.
std::map<std::string, LocalFile> ObjectFiles(const std::filesystem::path& releaseFolder) {
  // Keyed by full name such as "objects/ab", the same form that target.List and the release's
  // names use, so the three can be compared directly.
  std::map<std::string, LocalFile> objects;
  const std::filesystem::path folder = releaseFolder / "objects";
  if (!std::filesystem::is_directory(folder)) return objects;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // is_directory follows links, so a link to a folder would pass as a folder; the second test
    // sends it on to the refusal below instead.
    if (entry.is_directory() && !entry.is_symlink()) continue;
    const std::string name = std::string(ObjectFolder) + entry.path().lexically_relative(folder).generic_string();
    if (entry.is_symlink() || !entry.is_regular_file()) {
      ThrowError("The release folder's " + Quoted(name) + " is not a plain file; push publishes files only.");
    }
    const std::string_view object = std::string_view(name).substr(std::string_view(ObjectFolder).size());
    if (!PublishableObjectName(object)) {
      ThrowError("The release folder holds " + Quoted(name) + ", a name push does not publish (A-Z a-z 0-9 . _ - only).");
    }
    objects[name] = LocalFile{name, entry.path(), entry.file_size(), IsDigestText(object) ? std::string(object) : std::string()};
  }
  return objects;
}

// What push reads of the list that is live: its "serial" and "version", 0 and empty when it has
// none or cannot be read.
struct LiveList {
  uint64_t serial = 0;
  std::string version;
};

// Reads leniently, because whatever is live was not necessarily put there by push. Text that is
// not a JSON object gives serial 0, which never blocks a push and is not recorded as a release.
LiveList ReadLiveList(const std::string& list) {
  const nlohmann::json document = nlohmann::json::parse(list, nullptr, /*allow_exceptions=*/false);
  LiveList live;
  if (!document.is_object()) return live;
  if (!CheckReleaseSerial(document)) live.serial = ReadReleaseSerial(document);
  const auto version = document.find("version");
  if (version != document.end() && version->is_string()) live.version = version->get<std::string>();
  return live;
}

// The release checked as a launcher checks it, before anything reaches the target: the report
// is shown only when something is wrong.
CheckedRelease VerifiedRelease(const PushRequest& request, Console& console, std::string& releaseList) {
  const std::unique_ptr<ReleaseSource> source = OpenReleaseSource(request.releaseFolder.string(), TlsSettings{});
  VerifyOptions options;
  options.threads = request.jobs;
  for (const PKey& key : request.keys) {
    EVP_PKEY_up_ref(key.get());  // the options hold a reference of their own
    options.keys.emplace_back(key.get());
  }
  // The check's report is shown only when something is wrong, its progress only on a terminal.
  std::ostringstream report;
  std::ostringstream progressLines;
  // Off a terminal, progress goes into a stream that is dropped, so logs do not fill with it.
  Console quiet{report, console.errIsTerminal ? console.err : progressLines, console.errIsTerminal};
  bool good = false;
  try {
    good = VerifyRelease(*source, options, quiet);
  } catch (const std::exception&) {
    console.out << report.str();
    throw;
  }
  if (!good) {
    console.out << report.str();
    ThrowError("The release at " + Quoted(request.releaseFolder.string()) + " does not verify (see above); nothing was sent.");
  }
  // Hands back the exact bytes along with the checked form. The bytes are what is sent, compared
  // with the live list and hashed for the records; writing the JSON out again could change all
  // three.
  releaseList = source->ReadReleaseList();
  return CheckReleaseList(releaseList);
}

}  // namespace

// For example, 300 gives "max-age=300".
std::string ListCacheControl(uint64_t maxAge) { return "max-age=" + std::to_string(maxAge); }

// Wall-clock time, because records written in one run are compared with the time of a later prune.
// The duration of a push is measured with the steady clock instead.
int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Brings the target to the given release and returns what was sent and what was there already.
// Pushing the release that is live again is allowed: it replaces missing or damaged files and
// leaves the list alone.
PushResult PushRelease(const PushRequest& request, const PushTarget& target, Console& console) {
  const auto started = std::chrono::steady_clock::now();
  std::string releaseList;
  const CheckedRelease checked = VerifiedRelease(request, console, releaseList);
  const std::string version = checked.document.at("version").get<std::string>();
  // Serial 0 means the list has none. Records are named by serial, and prune uses 0 for "not
  // found".
  if (checked.serial == 0) {
    ThrowError("The release list has no \"serial\", which push records releases by: build it with vexa-publish build.");
  }
  PushResult result;
  result.serial = checked.serial;

  // What the release folder puts up: every object it holds, every file the list names at its
  // path, and each object the list names must be among them.
  const std::map<std::string, LocalFile> objects = ObjectFiles(request.releaseFolder);
  const ReleaseNames names = NamedByRelease(checked);
  // Catches a list that names an object the folder lacks before anything is sent. The size is
  // compared only where the list gives one.
  for (const auto& [name, size] : names.objects) {
    const auto found = objects.find(name);
    if (found == objects.end() || (size && found->second.size != *size)) {
      ThrowError("The release list names " + Quoted(name) + (size ? " of " + std::to_string(*size) + " bytes" : std::string()) +
                 ", which the release folder does not hold; nothing was sent.");
    }
  }
  std::vector<LocalFile> paths;
  for (const NamedFile& file : names.locations) {
    paths.push_back(LocalFile{file.name, request.releaseFolder / std::filesystem::path(file.name), file.size, file.sha256});
  }
  const std::filesystem::path signatureFile = request.releaseFolder / ReleaseSignatureName;
  const std::optional<std::string> signature =
      std::filesystem::exists(signatureFile) ? std::optional(ReadSmallFile(signatureFile, ReleaseSignatureLimit, ReleaseSignatureInvalidMessage))
                                             : std::nullopt;

  // What is live now.
  const std::optional<std::string> live = target.ReadSmall(ReleaseListName, ReleaseListLimit);
  const LiveList liveList = live ? ReadLiveList(*live) : LiveList{};
  const uint64_t liveSerial = liveList.serial;
  bool alreadyLive = false;
  if (live) {
    // With serial 7 live, a release with serial 6 stops here, one with serial 8 goes on, and
    // another 7 is accepted only if its list is the same byte for byte.
    if (liveSerial > checked.serial) {
      ThrowError("The live release at " + target.Describe() + " has serial " + std::to_string(liveSerial) + ", above this release's " +
                 std::to_string(checked.serial) +
                 ": launchers with release keys would refuse it. Build it with --previous <the live release> for a serial above; "
                 "nothing was sent.");
    }
    if (liveSerial == checked.serial && *live != releaseList) {
      ThrowError("The live release at " + target.Describe() + " has this release's serial, " + std::to_string(liveSerial) +
                 ", with another release list; nothing was sent.");
    }
    alreadyLive = *live == releaseList;
  }

  // Tells the caller about each file right after it was put. Files that are skipped because the
  // target holds them are not reported.
  const auto putBytes = [&](const std::string& name, std::string_view bytes, const std::string& cacheControl) {
    target.PutBytes(name, bytes, cacheControl);
    if (request.afterPut) request.afterPut(name);
  };
  // Records are compared by digest, so a repeated push does not write them again.
  const auto putRecordFile = [&](const std::string& name, const std::string& bytes) {
    if (!target.Holds(name, bytes.size(), Sha256Text(bytes))) putBytes(name, bytes, RecordCacheControl);
  };

  // 1. The record. A list that went live by other means is recorded as found, so that prune knows
  // what it names; then this one, as a push in progress.
  if (live && !alreadyLive && liveSerial > 0) {
    // The live record is written last of the three and is the one looked for here, so a push
    // stopped in between completes the set next time.
    if (!target.ReadSmall(LiveRecordName(liveSerial), ReleaseListLimit)) {
      putRecordFile(RecordListName(liveSerial), *live);
      if (const std::optional<std::string> liveSignature = target.ReadSmall(ReleaseSignatureName, ReleaseSignatureLimit)) {
        putRecordFile(RecordSignatureName(liveSerial), *liveSignature);
      }
      // Uses the time of this push, since the live list is not read for when it went up. That is
      // later than the real time, so prune waits longer rather than shorter. The cache lifetime is
      // also this push's.
      putBytes(LiveRecordName(liveSerial),
               LiveRecordText(LiveRecord{liveSerial, liveList.version, Sha256Text(*live), request.now(), request.maxAge, true}),
               RecordCacheControl);
    }
  }
  // Recorded before any object is sent: prune keeps each release recorded above the live serial,
  // and so the objects this push is still sending. Without a live record yet, it reads as a push
  // in progress.
  putRecordFile(RecordListName(checked.serial), releaseList);
  if (signature) putRecordFile(RecordSignatureName(checked.serial), *signature);

  // 2. The objects the target lacks.
  const std::map<std::string, uint64_t> stored = target.List(ObjectFolder);
  std::vector<const LocalFile*> missing;
  uint64_t missingBytes = 0;
  for (const auto& [name, file] : objects) {
    const auto there = stored.find(name);
    // Size alone decides here, as an object's name fixes its bytes. Hashing what is stored would
    // mean reading every object on each push.
    if (there != stored.end() && there->second == file.size) {
      ++result.objectsThere;
      result.objectBytesThere += file.size;
      continue;
    }
    if (there != stored.end()) {
      console.err << "The target holds " << Quoted(name) << " with " << there->second << " bytes, not " << file.size
                  << ": it is damaged and is replaced.\n";
      ++result.objectsReplaced;
    }
    // Points into the objects map, which is const and outlives the workers.
    missing.push_back(&file);
    missingBytes += file.size;
  }
  uint64_t pathBytes = 0;
  for (const LocalFile& file : paths) pathBytes += file.size;
  ProgressReport progress(console.err, console.errIsTerminal, "pushing", missing.size() + paths.size(), missingBytes + pathBytes);
  std::mutex counting;
  const CancelFlag never{false};
  RunWorkersOn(request.jobs, missing.size(), never, [&](uint64_t k, const std::atomic<bool>& stop) {
    CheckCancelled(never, &stop);
    const LocalFile& file = *missing[k];
    // Replacing is allowed only for a name the target listed, which here means one with the wrong
    // size. A new object is put without replacing, so one that another push placed in the meantime
    // stays.
    Upload upload{file.path, file.size, ObjectCacheControl, std::nullopt, /*replace=*/stored.contains(file.name),
                  file.sha256.empty() ? std::nullopt : std::optional(file.sha256)};
    const uint64_t sent = target.Put(file.name, upload, [&](uint64_t bytes) { progress.AddBytes(bytes); });
    progress.FileDone();
    {
      std::lock_guard lock(counting);
      ++result.objectsSent;
      result.objectBytesSent += sent;
    }
    // Called on the worker's thread and outside the lock, so afterPut must cope with several calls
    // at once when jobs is above 1.
    if (request.afterPut) request.afterPut(file.name);
  });

  // 3. The files at their paths.
  RunWorkersOn(request.jobs, paths.size(), never, [&](uint64_t k, const std::atomic<bool>& stop) {
    CheckCancelled(never, &stop);
    const LocalFile& file = paths[k];
    // Here the digest is needed, not just the size: a path keeps its name from release to release
    // while its bytes change.
    if (target.Holds(file.name, file.size, file.sha256)) {
      progress.AddBytes(file.size);
      progress.FileDone();
      std::lock_guard lock(counting);
      ++result.pathsThere;
      return;
    }
    const std::string object = ObjectPath(file.sha256);
    std::optional<std::string> sameBytes;
    // The object may be named as a source only if the release folder has it with the same size;
    // step 2 then made sure that the target has it too.
    if (const auto local = objects.find(object); local != objects.end() && local->second.size == file.size) sameBytes = object;
    uint64_t counted = 0;
    const uint64_t sent = target.Put(file.name, Upload{file.path, file.size, ListCacheControl(request.maxAge), sameBytes, true, file.sha256},
                                     [&](uint64_t bytes) {
                                       counted += bytes;
                                       progress.AddBytes(bytes);
                                     });
    // A copy made on the target reports few bytes or none, yet the total counted the whole file.
    // For a 500-byte file that was linked, counted is 0 and the 500 are added here, so the
    // progress still reaches its end.
    if (counted < file.size) progress.AddBytes(file.size - counted);
    progress.FileDone();
    {
      std::lock_guard lock(counting);
      // A Put that sent nothing although a source object was named counts as copied; if the target
      // fell back to sending the file, it counts as sent.
      ++(sent == 0 && sameBytes ? result.pathsCopied : result.pathsSent);
      result.pathBytesSent += sent;
    }
    if (request.afterPut) request.afterPut(file.name);
  });
  progress.Finish();
  // Everything the list names is flushed before the list goes up, so a crash after that does not
  // leave a live list whose files were lost.
  target.Sync();

  // 4. The signature, then the list.
  if (signature && !target.Holds(ReleaseSignatureName, signature->size(), Sha256Text(*signature))) {
    putBytes(ReleaseSignatureName, *signature, ListCacheControl(request.maxAge));
  }
  // Sending the list is what makes the release live. If it is live already, this is skipped and
  // listSent stays false, which changes the closing report.
  if (!alreadyLive) {
    putBytes(ReleaseListName, releaseList, ListCacheControl(request.maxAge));
    result.listSent = true;
  }

  // 5. When it went live. A record of this very list is kept as it is: the list has been live since.
  const std::optional<std::string> recorded = target.ReadSmall(LiveRecordName(checked.serial), ReleaseListLimit);
  const std::optional<LiveRecord> record = recorded ? ParseLiveRecord(*recorded) : std::nullopt;
  // True when there is no record, when it cannot be parsed, or when it belongs to another list.
  // Otherwise the old time stays, so pushing again does not restart the wait that prune measures
  // from it. This also fills in the record if an earlier push stopped right after the list.
  const bool recordedNow = !record || record->listSha256 != Sha256Text(releaseList);
  if (recordedNow) {
    putBytes(LiveRecordName(checked.serial),
             LiveRecordText(LiveRecord{checked.serial, version, Sha256Text(releaseList), request.now(), request.maxAge, false}),
             RecordCacheControl);
  }
  target.Sync();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::ostringstream elapsed;
  // Precision counts significant digits: 3.14159 s prints as 3.1, 42.195 s as 42.2.
  elapsed.precision(seconds < 10 ? 2 : 3);
  elapsed << seconds;
  console.out << "Release " << version << " (serial " << checked.serial << ") "
              << (result.listSent ? "is live at " : "was live already at ") << target.Describe() << ".\n"
              << "  objects: " << result.objectsSent << " sent (" << Size(result.objectBytesSent) << "), " << result.objectsThere
              << " already there (" << Size(result.objectBytesThere) << ")"
              << (result.objectsReplaced > 0 ? ", " + std::to_string(result.objectsReplaced) + " of them damaged and replaced" : "")
              << "\n"
              << "  paths: " << result.pathsSent << " sent (" << Size(result.pathBytesSent) << "), " << result.pathsCopied
              << " copied from their objects on the target, " << result.pathsThere << " already there\n"
              << "  list: " << (signature ? std::string(ReleaseSignatureName) + " and " : "") << ReleaseListName
              << (result.listSent ? " sent last" : " unchanged") << " (Cache-Control: " << ListCacheControl(request.maxAge) << "); "
              << (recordedNow ? "recorded as " : "recorded before as ") << LiveRecordName(checked.serial) << "\n"
              << "  " << Size(result.objectBytesSent + result.pathBytesSent) << " sent";
  // Requests and connections appear only for a target that reports them.
  if (const std::optional<uint64_t> requests = target.Requests()) console.out << " in " << *requests << " requests";
  if (const std::optional<uint64_t> connections = target.Connections()) console.out << " on " << *connections << " connections";
  console.out << ", " << elapsed.str() << " s\n";
  return result;
}

}  // namespace vexa::publish
