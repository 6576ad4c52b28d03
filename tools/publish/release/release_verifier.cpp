/*
 * Checks a published release against its own release list and prints a report. VerifyRelease reads
 * the list once, tries the signature over those exact bytes, puts the same bytes through the
 * launcher's rules, and turns the entries into FileCheck records. Workers fill in the records
 * through CheckFile; the records become report lines only afterwards, in their own order, so the
 * report does not depend on which worker ends first. A wrong signature does not stop the run but
 * makes the answer false, whereas a refused list raises.
 */
#include "tools/publish/release/release_verifier.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/chunk_index.h"
#include "core/errors.h"
#include "core/path_rules.h"
#include "core/release_signature.h"
#include "core/text.h"
#include "transfer/worker_pool.h"
#include "selfupdate/launcher_section.h"
#include "tools/publish/release/chunk_indexing.h"
#include "tools/publish/release/packed_check.h"
#include "tools/publish/common/error_text.h"
#include "tools/publish/common/progress_report.h"
#include "tools/publish/keys/release_keys.h"
#include "tools/publish/release/release_rules.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {
namespace {

// A file is reported for one problem only, the first that applies: size before digest, both before
// the chunk index, and the index before the packed object. Failed means an exception cut the check
// short.
enum class Outcome { Match, Missing, WrongSize, WrongDigest, WrongIndex, WrongPacked, Failed };

// One location to read, what the list says of it, and what was found. The listed values are set
// before the workers start; the outcome, the found values and the problem texts are written by the
// one worker that has the record, so no lock is needed.
struct FileCheck {
  std::string location;
  uint64_t size = 0;
  std::string sha256;
  bool serverOnly = false;
  // An object: the files whose bytes it holds, by location.
  std::vector<std::string> standsFor;
  std::optional<ChunkIndexName> chunks;  // the file's chunk index, checked against its bytes
  std::string indexProblem;              // empty when the index matches the file (or there is none)
  std::optional<PackedName> packed;      // the file's packed object, decoded and checked against its bytes
  std::string packedProblem;             // empty when the packed object matches the file (or there is none)
  // Filled in by the check.
  Outcome outcome = Outcome::Failed;
  uint64_t foundSize = 0;
  std::string foundSha256;
  std::string failure;
};

// The signature line of the report; empty when the signature is right or not checked.
std::string CheckSignature(const ReleaseSource& source, const VerifyOptions& options, const std::string& releaseList,
                           Console& console) {
  if (options.keys.empty()) {
    console.out << "Signature: not checked (give --keys or --key-file to check it).\n";
    return {};
  }
  std::string signature;
  try {
    signature = source.ReadSignature();
  } catch (const std::exception& error) {
    // A signature that cannot be read becomes a line of the report instead of an exception, so the
    // files are still checked and both results are shown.
    return ErrorText(error);
  }
  // One matching key is enough, so a release signed with either of two keys verifies while keys
  // are rotated.
  for (size_t k = 0; k < options.keys.size(); ++k) {
    if (VerifyReleaseList(options.keys[k], releaseList, signature)) {
      console.out << "Signature: valid, made with key " << k + 1 << " of " << options.keys.size() << ".\n";
      return {};
    }
  }
  return ReleaseSignatureInvalidMessage;
}

// Reads the raw document, not checked.release, because the launcher's form leaves out server-only
// files and these are checked too. The result of ReadSize is used without a test, so the document
// must already have passed the launcher's rules.
std::vector<FileCheck> ListedChecks(const CheckedRelease& checked) {
  std::vector<FileCheck> checks;
  for (const nlohmann::json& file : checked.document.at("files")) {
    const std::string path = file.at("path").get<std::string>();
    checks.push_back(FileCheck{ReleaseFileLocation(path, checked.release.usesClientDirectory),
                               *ReadSize(file.at("size")), file.at("sha256").get<std::string>(),
                               IsServerOnlyFile(ToLowerAscii(path)), {}, ReadChunkIndexName(file)});
    checks.back().packed = ReadPackedName(file, checks.back().size);
  }
  std::sort(checks.begin(), checks.end(), [](const FileCheck& a, const FileCheck& b) { return a.location < b.location; });
  // Added after the sort, so the launcher build stays last. Its location is its bare name: it gets
  // no "Client/" even when the release uses that directory.
  checks.push_back(FileCheck{LauncherFileName, checked.launcher.entry.size, checked.launcher.entry.sha256, false});
  return checks;
}

// The object of every listed file and of the launcher build, each once: files with the same size
// and digest share one; a list that gives one digest two sizes is wrong at one of them, and both
// are checked.
std::vector<FileCheck> ObjectChecks(const std::vector<FileCheck>& files) {
  std::map<std::pair<std::string, uint64_t>, FileCheck> objects;
  for (const FileCheck& file : files) {
    FileCheck& object = objects[{file.sha256, file.size}];
    // An empty standsFor marks a record the map has just made, since a filled one gets a location
    // on the next line. The chunk index and packed object are left unset here: they are checked
    // with the file at its path.
    if (object.standsFor.empty()) object = FileCheck{ObjectPath(file.sha256), file.size, file.sha256, false, {}};
    object.standsFor.push_back(file.location);
  }
  std::vector<FileCheck> checks;
  for (auto& [key, object] : objects) checks.push_back(std::move(object));
  return checks;
}

// The index a file's entry names, as a launcher would take it; sets the problem when it would not.
std::optional<ChunkIndex> ReadNamedIndex(const ReleaseSource& source, FileCheck& check) {
  const std::string object = ObjectPath(check.chunks->sha256);
  const std::optional<std::string> bytes = ReadNamedObject(source, *check.chunks, "chunk index", check.indexProblem);
  if (!bytes) return std::nullopt;
  if (std::optional<ChunkIndex> index = ParseChunkIndex(std::as_bytes(std::span(bytes->data(), bytes->size())))) {
    // An index can be well formed and still belong to another file; a different file size refuses
    // it before the file itself is read.
    if (index->fileSize == check.size) return index;
    check.indexProblem = "its chunk index " + object + " describes a file of " + std::to_string(index->fileSize) + " bytes";
  } else {
    check.indexProblem = "its chunk index " + object + " is not a chunk index launchers read";
  }
  return std::nullopt;
}

// Checks a file in one pass over its bytes. The indexes are read first because their parameters
// decide where the chunks are cut; the hash and the chunk indexers then take the same blocks. An
// exception ends in the record, so one failing file does not stop the others.
void CheckFile(const ReleaseSource& source, FileCheck& check, ProgressReport& progress) {
  try {
    std::optional<ChunkIndex> index;
    std::optional<ChunkIndexer> indexer;
    if (check.chunks) index = ReadNamedIndex(source, check);
    if (index) indexer.emplace(index->parameters);
    // A packed index is held against the file's own chunks, cut with its parameters.
    std::optional<PackedIndex> packedIndex;
    std::optional<ChunkIndexer> packedIndexer;
    if (check.packed && check.packed->index) packedIndex = ReadPackedIndex(source, *check.packed, check.size, check.packedProblem);
    // A second indexer runs only when the first cannot serve: when there is no usable chunk index,
    // or when its parameters differ from the packed index's. With equal parameters, the chunks of
    // the first are used for both.
    if (packedIndex && !(index && index->parameters == packedIndex->parameters)) packedIndexer.emplace(packedIndex->parameters);
    Sha256Stream hash;
    const std::optional<uint64_t> size = source.ReadFile(check.location, [&](std::span<const std::byte> block) {
      hash.Update(block.data(), block.size());
      if (indexer) indexer->Update(block);
      if (packedIndexer) packedIndexer->Update(block);
      progress.AddBytes(block.size());
    });
    if (!size) {
      check.outcome = Outcome::Missing;
    } else {
      check.foundSize = *size;
      check.foundSha256 = hash.Finish();
      check.outcome = *size != check.size           ? Outcome::WrongSize
                      : check.foundSha256 != check.sha256 ? Outcome::WrongDigest
                                                          : Outcome::Match;
      std::vector<ChunkRecord> fileChunks;
      // The chunks are compared only when the bytes are the listed ones; with other bytes a
      // difference would say nothing about the index.
      if (check.outcome == Outcome::Match && indexer) {
        fileChunks = indexer->Finish().chunks;
        if (fileChunks != index->chunks) {
          check.indexProblem = "its chunk index " + ObjectPath(check.chunks->sha256) + " does not describe its chunks";
        }
      }
      // The problem may come from ReadNamedIndex or from the comparison above. A wrong size or
      // digest keeps its place as the reported outcome.
      if (check.outcome == Outcome::Match && !check.indexProblem.empty()) check.outcome = Outcome::WrongIndex;
      // The packed object is looked at only when all before it matched and the packed index it
      // names, if any, could be read. A packed name without an index goes on with a null index.
      if (check.outcome == Outcome::Match && check.packed && check.packedProblem.empty() &&
          (packedIndex || !check.packed->index)) {
        // Replaces the chunks cut for the chunk index: CheckPackedObject is to compare chunks cut
        // with the packed index's own parameters.
        if (packedIndexer) fileChunks = packedIndexer->Finish().chunks;
        check.packedProblem = CheckPackedObject(source, *check.packed, packedIndex ? &*packedIndex : nullptr, fileChunks,
                                                check.size, check.sha256);
      }
      if (check.outcome == Outcome::Match && !check.packedProblem.empty()) check.outcome = Outcome::WrongPacked;
    }
  } catch (const std::exception& error) {
    check.outcome = Outcome::Failed;
    check.failure = ErrorText(error);
  }
  // Outside the try, so a file that failed counts as done as well.
  progress.FileDone();
}

// An empty line means a match, and VerifyRelease counts its problems by that. The labels are
// padded to nine characters so that the locations line up.
std::string ProblemLine(const FileCheck& check) {
  std::string line;
  switch (check.outcome) {
    case Outcome::Match:
      return {};
    case Outcome::Missing:
      line = "missing  " + check.location;
      break;
    case Outcome::WrongSize:
      line = "size     " + check.location + ": listed " + std::to_string(check.size) + " bytes, found " +
             std::to_string(check.foundSize);
      break;
    case Outcome::WrongDigest:
      line = "sha256   " + check.location + ": listed " + check.sha256 + ", found " + check.foundSha256;
      break;
    case Outcome::WrongIndex:
      line = "index    " + check.location + ": " + check.indexProblem;
      break;
    case Outcome::WrongPacked:
      line = "packed   " + check.location + ": " + check.packedProblem;
      break;
    case Outcome::Failed:
      line = "failed   " + check.location + ": " + check.failure;
      break;
  }
  if (check.serverOnly) line += " (a server-only file)";
  if (!check.standsFor.empty()) {
    // The list is not empty here, so the subtraction cannot wrap. An object shared by a, b and c
    // ends in "(the bytes of a and 2 other files)", one shared by a and b in "and 1 other file".
    const size_t others = check.standsFor.size() - 1;
    line += " (the bytes of " + check.standsFor.front() +
            (others == 0 ? "" : " and " + std::to_string(others) + (others == 1 ? " other file" : " other files")) + ")";
  }
  return line;
}

}  // namespace

bool VerifyRelease(const ReleaseSource& source, const VerifyOptions& options, Console& console) {
  console.out << "Verifying the release at " << source.Describe() << "\n";
  const std::string releaseList = source.ReadReleaseList();
  // As a launcher does, the signature is checked before the list is even parsed.
  const std::string signatureProblem = CheckSignature(source, options, releaseList, console);
  // Printed before the list is judged: CheckReleaseList may raise, and the signature's result
  // would then be lost.
  if (!signatureProblem.empty()) console.out << "Signature: " << signatureProblem << "\n";
  const CheckedRelease checked = CheckReleaseList(releaseList);
  console.out << "Release " << checked.document.at("version").get<std::string>() << " (serial " << checked.serial
              << "), launcher " << checked.launcher.version << ": the release list passes the launcher's rules.\n";

  std::vector<FileCheck> checks = ListedChecks(checked);
  // Marks the border in checks: records below it are files at their paths, those from it on are
  // objects. The counting after the run relies on this.
  const size_t fileCount = checks.size();
  // A launcher that reads the key fetches every file by its content name, and nothing by its path;
  // older launchers fetch the paths. Both are checked.
  if (checked.release.contentNames) {
    std::vector<FileCheck> objects = ObjectChecks(checks);
    // The vector must have its final size before the workers start, since growing it would move
    // the records they write to.
    checks.insert(checks.end(), std::make_move_iterator(objects.begin()), std::make_move_iterator(objects.end()));
  }
  const size_t objectCount = checks.size() - fileCount;
  uint64_t totalBytes = 0;
  // Covers files and objects at their listed sizes. Chunk indexes and packed objects are not in
  // the total, and CheckFile does not add their bytes to the progress either.
  for (const FileCheck& check : checks) totalBytes += check.size;
  ProgressReport progress(console.err, console.errIsTerminal, "verifying", checks.size(), totalBytes);
  const CancelFlag never{false};
  // Each call touches only its own record, but the source and the progress report are shared, so
  // both must bear use from several threads at once.
  RunWorkersOn(options.threads, checks.size(), never,
                      [&](uint64_t k, const std::atomic<bool>&) { CheckFile(source, checks[k], progress); });
  progress.Finish();

  uint64_t fileProblems = 0;
  uint64_t objectProblems = 0;
  uint64_t missingObjects = 0;
  for (size_t k = 0; k < checks.size(); ++k) {
    const std::string line = ProblemLine(checks[k]);
    if (line.empty()) continue;
    // Both counts are zero only before the first problem, so the heading is printed once, and not
    // at all when everything matches.
    if (fileProblems + objectProblems == 0) console.out << "Files that do not match the release list:\n";
    console.out << "  " << line << "\n";
    // The conditional yields the counter itself, not a copy, so the increment lands on the one for
    // k's side of the border.
    ++(k < fileCount ? fileProblems : objectProblems);
    if (k >= fileCount && checks[k].outcome == Outcome::Missing) ++missingObjects;
  }
  if (fileProblems == 0) {
    console.out << "All " << fileCount << " files (the launcher included) match the release list.\n";
  } else {
    console.out << fileProblems << " of " << fileCount << " files (the launcher included) do not match the release list.\n";
  }
  if (checked.release.contentNames) {
    if (objectProblems == 0) {
      console.out << "All " << objectCount << " objects (" << ObjectFolder << "<sha256>) match the release list.\n";
    } else {
      console.out << objectProblems << " of " << objectCount << " objects (" << ObjectFolder
                  << "<sha256>) do not match the release list.\n";
    }
    // Asks whether every object is missing, not just some, since the advice fits only a release
    // without its object folder. The launcher build gives at least one object, so 0 == 0 cannot
    // set it off.
    if (missingObjects == objectCount) {
      console.out << "The release list says \"" << ContentNamesKey << "\": true but the release holds none of its objects: "
                  << "launchers that read the key fetch every file from " << ObjectFolder
                  << "<sha256> only. Upload the release folder's " << ObjectFolder
                  << " (vexa-publish build writes it), or build the release with --no-content-names.\n";
    }
  }
  const uint64_t problems = fileProblems + objectProblems;
  const bool good = problems == 0 && signatureProblem.empty();
  console.out << (good ? "The release is good.\n" : "The release is NOT good.\n");
  return good;
}

}  // namespace vexa::publish
