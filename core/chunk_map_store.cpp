// The kept chunk maps: one file per map, named by the index's digest, in a folder of the state
// folder that nothing else writes.
#include "core/chunk_map_store.h"

#include <set>
#include <span>
#include <string_view>

#include "core/digest_text.h"
#include "core/file_stamp.h"
#include "core/file_system.h"
#include "core/folder_checks.h"
#include "core/hashing.h"
#include "core/state_files.h"
#include "core/text.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// Digest and size must both match. The pointer leads into the caller's span and is valid only as
// long as that is.
const FetchedChunkIndex* FindFetched(std::span<const FetchedChunkIndex> fetched, const ChunkIndexName& name) {
  for (const FetchedChunkIndex& index : fetched) {
    if (index.name == name) return &index;
  }
  return nullptr;
}

}  // namespace

// The cheap size test comes first, then the digest, then the parse. Bytes with the right digest
// can still be refused, when they are not a valid index.
std::optional<ChunkIndex> ChunkMapOf(const ChunkIndexName& name, std::string_view bytes) {
  if (bytes.size() != name.size) return std::nullopt;
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  if (FinishHexDigest(hash) != name.sha256) return std::nullopt;
  return ParseChunkIndex(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool IsChunkMapOf(const ChunkIndexName& name, std::string_view bytes) { return ChunkMapOf(name, bytes).has_value(); }

// The name goes into the path unchecked, so callers must first make sure that it is a digest.
fs::path ChunkMapStore::PathOf(const ChunkIndexName& name) const { return folder_ / ToWide(name.sha256); }

// Compares only the size, without reading the file. Damage that keeps the size goes unnoticed here
// and is found by Read, which hashes the bytes.
bool ChunkMapStore::Holds(const ChunkIndexName& name) const {
  if (!IsDigestText(name.sha256)) return false;
  const fs::path path = PathOf(name);
  EnsureNoReparsePoints(path);
  const std::optional<SizeAndTime> found = ReadSizeAndTime(path);
  return found && found->size == name.size;
}

std::optional<ChunkIndex> ChunkMapStore::Read(const ChunkIndexName& name) const {
  // The size is limited before it serves as the reading limit below.
  if (!IsDigestText(name.sha256) || name.size > MaxChunkIndexBytes) return std::nullopt;
  const fs::path path = PathOf(name);
  EnsureNoReparsePoints(path);
  // Anything but a regular file gives none and is left in place; only a regular file that fails is
  // deleted.
  if (QueryFileKind(path) != FileKind::Regular) return std::nullopt;
  const std::optional<std::string> bytes = ReadWholeFile(path, name.size);
  std::optional<ChunkIndex> map = bytes ? ChunkMapOf(name, *bytes) : std::nullopt;
  // Damaged, cut short or replaced: a map that fails is never offered again.
  if (!map) DeleteFileQuietly(path);
  return map;
}

void ChunkMapStore::KeepOnly(std::span<const ChunkIndexName> named, std::span<const FetchedChunkIndex> fetched) const {
  EnsureNoReparsePoints(folder_);
  // Taken once, before the folder may be created below, so it tells whether maps from an earlier
  // run can be there.
  const bool exists = QueryFileKind(folder_) == FileKind::Directory;
  std::vector<ChunkIndexName> onHand;
  for (const ChunkIndexName& name : named) {
    if (exists && Holds(name)) onHand.push_back(name);
  }
  for (const FetchedChunkIndex& index : fetched) {
    // Fetched bytes are verified in full before they count as on hand, so a bad download is never
    // stored.
    if (IsChunkMapOf(index.name, index.bytes)) onHand.push_back(index.name);
  }
  const std::vector<ChunkIndexName> kept = ChooseKeptChunkMaps(named, onHand, cap_);
  if (kept.empty()) {
    // With nothing to keep, the folder itself goes too, along with everything in it.
    if (exists) RemoveTree(folder_);
    return;
  }

  fs::create_directories(folder_);
  std::set<std::wstring> keptNames;
  for (const ChunkIndexName& name : kept) {
    keptNames.insert(ToWide(name.sha256));
    // A stored map of the right size is not written again, even when it was also fetched.
    if (exists && Holds(name)) continue;
    if (const FetchedChunkIndex* index = FindFetched(fetched, name)) WriteFileAtomically(PathOf(name), index->bytes);
  }
  // Everything else goes: maps no longer named or over the cap, and whatever else is there.
  std::vector<fs::path> others;
  // Paths are collected first and removed afterwards, because deleting during the iteration leaves
  // it open which entries it still returns.
  for (const fs::directory_entry& child : fs::directory_iterator(folder_)) {
    if (!keptNames.contains(child.path().filename().native())) others.push_back(child.path());
  }
  for (const fs::path& other : others) {
    const PathAttributes attributes = ReadPathAttributes(other);
    if (attributes.error != 0) continue;  // gone meanwhile
    RemoveFound(other, attributes.value);
  }
}

}  // namespace vexa
