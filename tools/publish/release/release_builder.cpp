#include "tools/publish/release/release_builder.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/packed_index.h"
#include "core/path_rules.h"
#include "core/release_list.h"
#include "core/text.h"
#include "net/http_client.h"
#include "selfupdate/launcher_section.h"
#include "tools/publish/release/chunk_reuse.h"
#include "tools/publish/release/content_objects.h"
#include "tools/publish/release/frame_pool.h"
#include "tools/publish/release/game_folder.h"
#include "tools/publish/common/progress_report.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/release/release_document.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {
namespace {

namespace fs = std::filesystem;

// Stands for every digest while the release is checked before hashing: valid digest text, so
// only the paths, sizes, version and launcher section can be refused.
const std::string PendingDigest(64, '0');

// The folder the release is assembled in, beside the release folder; removed unless kept.
class PartialFolder {
 public:
  // Being in the release folder's own parent normally keeps the rename in MoveTo within one file
  // system. The process id keeps parallel builds apart: process 4711 building "out/v2" works in
  // "out/.v2.partial-4711".
  explicit PartialFolder(const fs::path& releaseFolder)
      : path_(releaseFolder.parent_path() /
              ("." + releaseFolder.filename().string() + ".partial-" + std::to_string(getpid()))) {
    // A folder left under this name by an earlier process with the same id is cleared, or its
    // files would end up in this release.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~PartialFolder() {
    if (!kept_) {
      // The error_code overload does not throw on a failed removal; this destructor may run while
      // another exception unwinds, and a second one would end the program.
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }
  // A copy would be a second owner, and the first of the two destroyed would delete the folder
  // under the other.
  PartialFolder(const PartialFolder&) = delete;
  PartialFolder& operator=(const PartialFolder&) = delete;

  const fs::path& path() const { return path_; }
  // rename(2) also replaces an empty folder at the target.
  void MoveTo(const fs::path& releaseFolder) {
    fs::rename(path_, releaseFolder);
    // Set only after the rename returned: if it throws, the destructor still removes the partial
    // folder.
    kept_ = true;
  }

 private:
  fs::path path_;
  bool kept_ = false;
};

void CheckFolders(const BuildRequest& request) {
  if (!fs::is_directory(request.gameFolder)) ThrowError("No game folder at " + Quoted(request.gameFolder.string()) + ".");
  const fs::path game = fs::canonical(request.gameFolder);
  // The release folder may not exist yet, so only the part that does is resolved; a link in that
  // part leading into the game folder is still followed.
  const fs::path target = fs::weakly_canonical(fs::absolute(request.releaseFolder));
  // Compares whole path components, not characters. For the game folder "/srv/game",
  // "/srv/game/out" uses up all its components and is refused, as is "/srv/game" itself, while
  // "/srv/game-v2" differs in the last component and passes.
  const auto gameEnd = std::mismatch(game.begin(), game.end(), target.begin(), target.end()).first;
  if (gameEnd == game.end()) ThrowError("The release folder cannot lie inside the game folder.");
  // The link itself is examined, not its target, so a symbolic link at the release path is refused
  // even when it points to an empty folder or to nothing.
  const fs::file_status release = fs::symlink_status(request.releaseFolder);
  if (fs::exists(release) && !(fs::is_directory(release) && fs::is_empty(request.releaseFolder))) {
    ThrowError("The release folder " + Quoted(request.releaseFolder.string()) +
               " already holds something; build every release into a new folder.");
  }
}

// Needs request.serial when there is no previous release; BuildRelease throws beforehand if both
// are missing. With a previous serial of 41, no request gives 42, a request for 45 gives 45, and
// one for 41 is refused.
uint64_t ChooseSerial(const BuildRequest& request, const std::optional<CheckedRelease>& previous) {
  if (!previous) return *request.serial;
  // At the maximum no higher serial exists, and the addition below would wrap to 0.
  if (previous->serial == std::numeric_limits<uint64_t>::max()) ThrowError("The previous release's serial cannot go higher.");
  if (request.serial && *request.serial <= previous->serial) {
    ThrowError("The serial must be above the previous release's, " + std::to_string(previous->serial) +
               ": launchers built with release keys refuse a release older than the one they have.");
  }
  return request.serial.value_or(previous->serial + 1);
}

// The identity read here supplies the size for the checked list and goes unchanged into the
// launcher's hash job. A symbolic link is tested first only to get its own message; the test for a
// regular file would refuse it too.
FileIdentity LauncherIdentity(const fs::path& launcherFile) {
  const std::optional<FileStatus> status = LinkStatus(launcherFile);
  const std::string named = Quoted(launcherFile.string());
  if (!status) ThrowError("No launcher build at " + named + ".");
  if (status->kind == FileKind::SymbolicLink) ThrowError("Symbolic links cannot be published: " + named);
  if (status->kind != FileKind::Regular) ThrowError("The launcher build " + named + " is not a file.");
  return status->identity;
}

// An absolute path without "." or ".." and without a final separator ("release/" names "release").
fs::path FolderPath(const fs::path& folder) {
  // PartialFolder builds its name from filename(), which is empty for "/srv/release/"; without the
  // step to the parent path the partial folder would land inside the release folder.
  fs::path normal = fs::absolute(folder).lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

BuildResult BuildRelease(const BuildRequest& given, Console& console) {
  BuildRequest request = given;
  request.gameFolder = FolderPath(given.gameFolder);
  request.releaseFolder = FolderPath(given.releaseFolder);
  CheckFolders(request);
  std::optional<CheckedRelease> previous;
  if (request.previous) previous = ReadCheckedRelease(*request.previous, request.tls, "The previous release");
  // ChooseSerial relies on this test when it reads request.serial without a previous release.
  if (!previous && !request.serial) {
    ThrowError("Give the release players have now with --previous (its serial goes up by one), or --serial for the first release.");
  }

  ReleaseListContent content;
  content.version = request.version;
  content.serial = ChooseSerial(request, previous);
  content.usesClientDirectory = request.usesClientDirectory;
  content.contentNames = request.contentNames;
  content.launcherVersion = request.launcherVersion;
  const FileIdentity launcher = LauncherIdentity(request.launcherFile);
  content.launcherSize = launcher.size;
  content.launcherSha256 = PendingDigest;

  // content.files, the jobs and the hash results all keep the order of this list, so index i means
  // the same game file in each. Sorting or filtering one of them alone would attach digests to the
  // wrong files.
  const std::vector<GameFile> gameFiles = ListGameFolder(request.gameFolder);
  // Starts with the launcher, which is hashed too, so that the progress total covers all jobs; the
  // summary subtracts it again.
  uint64_t totalBytes = launcher.size;
  for (const GameFile& file : gameFiles) {
    content.files.push_back(ListedFile{file.path, file.identity.size, PendingDigest});
    totalBytes += file.identity.size;
  }
  // Everything a launcher checks but the digests, before a byte is read or written.
  CheckReleaseDocument(ReleaseListDocument(content));

  PartialFolder partial(request.releaseFolder);
  // Only the game files move into the client directory; the launcher build, the objects and the
  // list stay at the root of the release.
  const fs::path filesFolder = request.usesClientDirectory ? partial.path() / ClientDirectoryName : partial.path();
  std::vector<HashJob> jobs;
  std::set<fs::path> folders;
  for (const GameFile& file : gameFiles) {
    const bool serverOnly = IsServerOnlyFile(ToLowerAscii(file.path));
    // A threshold of 0 turns chunking off and needs its own test, as every size is at least 0.
    const bool chunked = request.chunkThreshold > 0 && file.identity.size >= request.chunkThreshold && !serverOnly;
    const bool small = file.identity.size > 0 && file.identity.size <= MaxWholePackedFileBytes;
    // The order of the cases decides: a file at or over the threshold is packed in chunks even if
    // it is also small enough to be packed whole. A file below the threshold but over
    // MaxWholePackedFileBytes gets no packed object, nor does an empty one.
    const PackForm packing = !request.packed || serverOnly ? PackForm::None
                             : chunked                     ? PackForm::Chunked
                             : small                       ? PackForm::Whole
                                                           : PackForm::None;
    HashJob job{file.path, request.gameFolder / file.path, filesFolder / file.path, file.identity, chunked, packing};
    if (folders.insert(job.target.parent_path()).second) fs::create_directories(job.target.parent_path());
    jobs.push_back(std::move(job));
  }
  // Must stay last: hashed.back() is read as the launcher's result, and the game files keep their
  // indexes.
  jobs.push_back(HashJob{LauncherFileName, request.launcherFile, partial.path() / LauncherFileName, launcher});

  ProgressReport progress(console.err, console.errIsTerminal, "hashing", jobs.size(), totalBytes);
  HashOptions options;
  options.placement = request.placement;
  // hardware_concurrency may return 0 when the number of cores is unknown, hence the minimum of
  // one thread.
  options.threads = request.threads > 0 ? request.threads : std::max(1u, std::thread::hardware_concurrency());
  options.progress = &progress;
  options.afterBlock = request.afterBlock;
  // The options hold plain pointers to the progress report and the packing settings, and those
  // point to the pool, so all three are locals that outlive HashFiles.
  std::optional<FramePool> pool;
  if (request.packed) pool.emplace(static_cast<unsigned>(options.threads), request.packLevel);
  const PackingSettings packing{partial.path() / ObjectFolder, request.packLevel, pool ? &*pool : nullptr};
  if (request.packed) options.packing = &packing;
  const std::vector<HashedFile> hashed = HashFiles(jobs, options);
  progress.Finish();

  uint64_t chunkIndexes = 0;
  uint64_t chunkIndexBytes = 0;
  uint64_t packedFiles = 0;
  uint64_t packedFileBytes = 0;
  uint64_t packedBytes = 0;
  uint64_t packedIndexBytes = 0;
  // Runs over gameFiles, since hashed has one more element, the launcher's.
  for (size_t i = 0; i < gameFiles.size(); ++i) {
    content.files[i].sha256 = hashed[i].sha256;
    if (hashed[i].chunks) content.files[i].chunks = PlaceChunkIndex(partial.path(), *hashed[i].chunks);
    // Tests the name stored in the entry, not the chunks from hashing, so a file is counted only
    // if the list will name its index.
    if (content.files[i].chunks) {
      ++chunkIndexes;
      chunkIndexBytes += content.files[i].chunks->size;
    }
    if (const std::optional<PackedFile>& packed = hashed[i].packed) {
      // FilePacker::Finish keeps a chunked object only when launchers fetch its packed index; the
      // file's chunk index, of the same chunks and shorter, was placed above.
      std::optional<ChunkIndexName> index;
      if (packed->index) index = PlaceSmallObject(partial.path() / ObjectFolder, FormatPackedIndex(*packed->index));
      content.files[i].packed = PackedName{packed->sha256, packed->size, index};
      ++packedFiles;
      packedFileBytes += content.files[i].size;
      // Object and index together replace the raw size in the summary: if players fetch 1000
      // bytes, and files of 600 are packed as 250, it reports 1000 - 600 + 250 = 650.
      packedBytes += packed->size + (index ? index->size : 0);
      packedIndexBytes += index ? index->size : 0;
    }
  }
  content.launcherSha256 = hashed.back().sha256;
  const std::string text = ReleaseListText(content);
  // The final text, now with the real digests, is checked once more, and result.release is what
  // that check read from the text. A refusal here still leaves the release folder untouched.
  BuildResult result{CheckReleaseList(text)};
  result.chunkIndexes = chunkIndexes;
  result.chunkIndexBytes = chunkIndexBytes;
  if (request.contentNames) {
    std::vector<PublishedFile> published;
    for (size_t i = 0; i < jobs.size(); ++i) published.push_back(PublishedFile{jobs[i].target, hashed[i].sha256});
    result.objects = PlaceObjects(partial.path(), published);
  }
  WriteFileReplacing(partial.path() / ReleaseListName, text, 0644);
  // partial.path() names nothing after this; later steps must use request.releaseFolder.
  partial.MoveTo(request.releaseFolder);

  const Release& release = result.release.release;
  console.out << "Built release " << request.version << " (serial " << content.serial << ") in "
              << Quoted(request.releaseFolder.string()) << ":\n"
              << "  " << gameFiles.size() << " files listed, " << Size(totalBytes - launcher.size) << "; players fetch "
              << release.entries.size() << " of them, " << Size(release.totalBytes) << ", from "
              << (request.usesClientDirectory ? std::string(ClientDirectoryName) + "/" : std::string("the base URL")) << "\n"
              << "  launcher " << request.launcherVersion << ", " << Size(launcher.size) << "\n";
  if (request.contentNames) {
    console.out << "  content names: every file and the launcher also under " << ObjectFolder << "<sha256>, "
                << result.objects << " objects (hard links where the file system allows)\n";
  }
  if (chunkIndexes > 0) {
    console.out << "  chunk indexes: " << chunkIndexes << (chunkIndexes == 1 ? " file" : " files") << " of at least "
                << Size(request.chunkThreshold) << ", " << Size(chunkIndexBytes) << " under " << ObjectFolder
                << "<sha256>: launchers that read them fetch only the chunks a player lacks\n";
  }
  if (request.packed) {
    console.out << "  packed objects (zstd level " << request.packLevel << "): " << packedFiles
                << (packedFiles == 1 ? " file" : " files") << " of " << Size(packedFileBytes) << " as " << Size(packedBytes)
                << (packedIndexBytes > 0 ? " with their packed indexes" : "") << " under " << ObjectFolder
                << "<sha256>: launchers that read them receive " << Size(release.totalBytes - packedFileBytes + packedBytes)
                << " of " << Size(release.totalBytes) << " for a fresh install\n";
  }
  // PredictChunkReuse has to run between the comparison and the summary, which prints the chunk
  // figures. request.previous is set whenever previous is, so it can be read here.
  if (previous) {
    result.diff = DiffReleases(*previous, result.release);
    PredictChunkReuse(*result.diff, *previous, *OpenReleaseSource(*request.previous, request.tls), result.release,
                      *OpenReleaseSource(request.releaseFolder.string(), request.tls));
    WriteDiffSummary(console.out, *result.diff);
  }
  console.out << "Next: vexa-publish sign " << Quoted(request.releaseFolder.string()) << " --key <private key file>\n";
  return result;
}

}  // namespace vexa::publish
