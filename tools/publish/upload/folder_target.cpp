/*
 * Stores pushed files in a folder and answers what is there. A name becomes a path through PathOf,
 * which raises if it could lead outside the folder. Put and PutBytes write a temporary file beside
 * the destination and hand it to Place, which gives it the final name and notes the parent folder
 * in written_. Sync flushes the noted folders, so it has to follow the last Put or PutBytes whose
 * name must last. The mutex guards written_, because push calls Put from several workers.
 */
#include "tools/publish/upload/folder_target.h"

#include <vector>

#include "core/errors.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {
namespace {

constexpr size_t CopyBlock = size_t{1} << 20;
// The temporary name of a file being put: hidden, beside its place, the same for every run, so
// that a run killed halfway leaves at most one per file, which the next run writes over.
constexpr std::string_view TemporarySuffix = ".vexa-push";

std::filesystem::path TemporaryOf(const std::filesystem::path& path) {
  return path.parent_path() / ("." + path.filename().string() + std::string(TemporarySuffix));
}

// List leaves these files out, so what a stopped run left behind is not reported as published.
bool IsTemporary(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.starts_with('.') && name.ends_with(TemporarySuffix);
}

}  // namespace

// The path is made absolute, so a later change of the working directory does not move the target.
// Remove relies on its length to know where to stop.
FolderTarget::FolderTarget(std::filesystem::path folder) : folder_(std::filesystem::absolute(folder).lexically_normal()) {
  if (!folder_.has_filename()) folder_ = folder_.parent_path();  // "www/vexa/" is "www/vexa"
  std::error_code error;
  if (!std::filesystem::is_directory(folder_, error)) {
    if (!folder_.has_parent_path() || !std::filesystem::is_directory(folder_.parent_path(), error) ||
        !std::filesystem::create_directory(folder_, error)) {
      ThrowError("No folder at " + Quoted(folder_.string()) + " to push to.");
    }
  }
}

std::string FolderTarget::Describe() const { return Quoted(folder_.string()); }

// Checks the name part by part: "a/../b" fails at "..", "a//b" at its empty middle part. The loop
// runs while start <= size so that "a/" is refused too: after "a", start is 2, equal to the size,
// and the last part is empty.
std::filesystem::path FolderTarget::PathOf(std::string_view name) const {
  bool valid = !name.empty() && !name.starts_with('/') && name.find('\0') == std::string_view::npos &&
               name.find('\\') == std::string_view::npos;
  for (size_t start = 0; valid && start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    valid = !part.empty() && part != "." && part != "..";
    start = end + 1;
  }
  if (!valid) ThrowError("Not a name below the release base: " + Quoted(name) + ".");
  return folder_ / std::filesystem::path(std::string(name));
}

std::map<std::string, uint64_t> FolderTarget::List(std::string_view prefix) const {
  std::map<std::string, uint64_t> files;
  // Trailing slashes are cut because PathOf refuses an empty last part: "objects/" becomes
  // "objects". The prefix thus selects a whole folder, and one that does not exist gives an empty
  // map.
  const std::filesystem::path start = prefix.empty() ? folder_ : PathOf(prefix.substr(0, prefix.find_last_not_of('/') + 1));
  std::error_code missing;
  if (!std::filesystem::is_directory(start, missing)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(start)) {
    if (!entry.is_regular_file() || IsTemporary(entry.path())) continue;
    // Relative to the target folder and not to start, so the keys are full names that Put and
    // Remove accept.
    files[entry.path().lexically_relative(folder_).generic_string()] = entry.file_size();
  }
  return files;
}

bool FolderTarget::Holds(std::string_view name, uint64_t size, std::string_view sha256) const {
  const std::filesystem::path path = PathOf(name);
  const std::optional<FileStatus> status = LinkStatus(path);
  // The size is compared first, so a file of another length is turned down without reading it.
  if (!status || status->kind != FileKind::Regular || status->identity.size != size) return false;
  const std::optional<UniqueFd> file = OpenForReading(path, /*noFollow=*/true, /*missingIsNone=*/true);
  if (!file) return false;
  Sha256Stream hash;
  std::vector<std::byte> block(CopyBlock);
  while (const size_t read = ReadSome(*file, block, path)) hash.Update(block.data(), read);
  return hash.Finish() == sha256;
}

std::optional<std::string> FolderTarget::ReadSmall(std::string_view name, size_t limit) const {
  const std::filesystem::path path = PathOf(name);
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) return std::nullopt;
  return ReadSmallFile(path, limit, "The file " + Quoted(path.string()) + " is larger than a release list may be.");
}

void FolderTarget::Place(const std::filesystem::path& temporary, const std::filesystem::path& path, bool replace,
                         uint64_t size) const {
  try {
    if (replace) {
      std::filesystem::rename(temporary, path);
    } else {
      if (!LinkUnlessTaken(temporary, path)) {
        // Taken meanwhile: the same name is the same object, as long as its size agrees.
        const std::optional<FileStatus> there = LinkStatus(path);
        if (!there || there->identity.size != size) {
          ThrowError("The target already has " + Quoted(path.string()) + " with another size; remove it and push again.");
        }
      }
      std::filesystem::remove(temporary);
    }
  } catch (...) {
    // The error-code form keeps a failed clean-up from hiding the error that is rethrown.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  std::lock_guard lock(mutex_);
  written_.insert(path.parent_path());
}

// Returns the bytes copied, or 0 when a hard link did the work. If the original is missing, has
// another size or cannot be linked, the ordinary copy below takes over.
uint64_t FolderTarget::Put(std::string_view name, const Upload& upload, const SentBytes& sent) const {
  const std::filesystem::path path = PathOf(name);
  const std::filesystem::path temporary = TemporaryOf(path);
  std::filesystem::create_directories(path.parent_path());
  // The link needs this name to be free, and a leftover may itself be a hard link to an object,
  // which must not be written through.
  std::filesystem::remove(temporary);
  if (upload.sameBytesAs) {
    const std::filesystem::path original = PathOf(*upload.sameBytesAs);
    const std::optional<FileStatus> status = LinkStatus(original);
    if (status && status->kind == FileKind::Regular && status->identity.size == upload.size &&
        TryHardLink(original, temporary)) {
      Place(temporary, path, upload.replace, upload.size);
      return 0;
    }
  }
  uint64_t copied = 0;
  WriteSyncedFile(temporary, 0644, [&](const UniqueFd& out) {
    const UniqueFd in = *OpenForReading(upload.source, /*noFollow=*/true);
    std::vector<std::byte> block(CopyBlock);
    while (const size_t read = ReadSome(in, block, upload.source)) {
      WriteAll(out, std::span(block.data(), read), temporary);
      copied += read;
      if (sent) sent(read);
    }
    // Checked before Place gives the file its name, so a source that changed length is not
    // published: 900 bytes read of a listed 1000 raise here.
    if (copied != upload.size) {
      ThrowError(Quoted(upload.source.string()) + " changed while it was pushed: " + std::to_string(copied) + " bytes, not " +
                 std::to_string(upload.size) + ".");
    }
  });
  Place(temporary, path, upload.replace, upload.size);
  return copied;
}

void FolderTarget::PutBytes(std::string_view name, std::string_view bytes, const std::string&) const {
  const std::filesystem::path path = PathOf(name);
  const std::filesystem::path temporary = TemporaryOf(path);
  std::filesystem::create_directories(path.parent_path());
  WriteSyncedFile(temporary, 0644, [&](const UniqueFd& out) {
    WriteAll(out, std::as_bytes(std::span(bytes.data(), bytes.size())), temporary);
  });
  Place(temporary, path, /*replace=*/true, bytes.size());
}

void FolderTarget::Remove(std::string_view name) const {
  std::filesystem::path path = PathOf(name);
  std::filesystem::remove(path);
  // Folders left empty go too, up to (not including) the target folder.
  std::error_code notEmpty;
  // Path length tells when the climb reaches the target folder. With "/srv/www" (8 characters),
  // removing "objects/ab" tries "/srv/www/objects" (16) and then stops at "/srv/www", as 8 is not
  // above 8.
  const size_t base = folder_.native().size();
  for (path = path.parent_path(); path.native().size() > base; path = path.parent_path()) {
    // Prune removes from several workers, so a folder may vanish or fill between these calls. An
    // error just ends the climb, since the file itself is already gone.
    if (!std::filesystem::is_empty(path, notEmpty) || notEmpty || !std::filesystem::remove(path, notEmpty)) break;
  }
}

void FolderTarget::Sync() const {
  std::set<std::filesystem::path> folders;
  {
    std::lock_guard lock(mutex_);
    // Taking the set out under the lock lets the slow flushing run without holding up Place.
    folders.swap(written_);
  }
  for (const std::filesystem::path& folder : folders) SyncFolder(folder);
}

}  // namespace vexa::publish
