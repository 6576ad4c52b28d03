/*
 * Turns a check record into bytes and back, and looks files up in it. The writer puts out a fixed
 * header, the folder path and one entry per file; the parser reads the same fields in the same
 * order, so both must change together with the size constants. The first broken rule ends parsing
 * with its refusal and no record. Lengths are checked before the reads that depend on them, and
 * the strict path order the parser enforces is what lets the lookup use binary search.
 */
#include "core/check_record.h"

#include <algorithm>

#include "core/little_endian.h"
#include "core/path_rules.h"
#include "core/text.h"

namespace vexa {
namespace {

constexpr std::string_view RecordMagic = "VXCR";
constexpr uint8_t HasChunkMap = 1;
// A file's entry after its path: size, time, volume, index, digest, flags.
constexpr size_t FileFixedBytes = 8 + 8 + 4 + 8 + DigestBytes + 1;
// The optional tail of an entry, 32 + 8 = 40 bytes. It is outside FileFixedBytes, so it needs its
// own length check once the flags are known.
constexpr size_t ChunkMapBytes = DigestBytes + 8;
// The shortest entry: a one-byte path, no chunk map.
constexpr size_t ShortestFileBytes = 2 + 1 + FileFixedBytes;

void AppendDigest(std::string& out, std::span<const uint8_t, DigestBytes> digest) {
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

bool IsRecordablePath(std::string_view path) { return IsAllowedReleasePath(path) && ToLowerAscii(path) == path; }

// One file's entry; the refusal when it breaks a rule.
CheckRecordRefusal ReadRecordedFile(LittleEndianReader& reader, RecordedFile& file) {
  if (reader.left() < 2) return CheckRecordRefusal::Truncated;
  const size_t length = static_cast<size_t>(reader.Number(2));
  if (length == 0 || length > MaxReleasePathBytes) return CheckRecordRefusal::PathLength;
  // Covers every read down to the flags byte: a 5-byte path needs 5 + 61 = 66 bytes here.
  if (reader.left() < length + FileFixedBytes) return CheckRecordRefusal::Truncated;
  file.path = reader.Text(length);
  if (!IsRecordablePath(file.path)) return CheckRecordRefusal::Path;
  file.stamp.size = reader.Number(8);
  file.stamp.lastWriteTime = reader.Number(8);
  file.stamp.volumeSerial = static_cast<uint32_t>(reader.Number(4));
  file.stamp.fileIndex = reader.Number(8);
  reader.Bytes(file.sha256);
  const uint64_t flags = reader.Number(1);
  // Flags of 3 leave 2 after the mask and are refused, although the chunk map bit is set as well.
  if (flags & ~uint64_t{HasChunkMap}) return CheckRecordRefusal::FileFlags;
  if (flags & HasChunkMap) {
    if (reader.left() < ChunkMapBytes) return CheckRecordRefusal::Truncated;
    Digest digest{};
    reader.Bytes(digest);
    const uint64_t size = reader.Number(8);
    if (size < ChunkIndexHeaderBytes || size > MaxChunkIndexBytes) return CheckRecordRefusal::ChunkMapSize;
    file.chunkMap = ChunkIndexName{DigestText(digest), size};
  }
  return CheckRecordRefusal::None;
}

ParsedCheckRecord RefusedRecord(CheckRecordRefusal refusal) { return ParsedCheckRecord{std::nullopt, refusal}; }

}  // namespace

const RecordedFile* CheckRecord::Find(std::string_view path) const {
  // Relies on ascending order: in an unsorted record the search can miss a path that is there. It
  // yields the first path not below the key, so equality still has to be tested.
  const auto found = std::lower_bound(files.begin(), files.end(), path,
                                      [](const RecordedFile& file, std::string_view key) { return file.path < key; });
  return found != files.end() && found->path == path ? &*found : nullptr;
}

ParsedCheckRecord ParseCheckRecord(std::span<const std::byte> bytes) {
  if (bytes.size() < CheckRecordHeaderBytes || bytes.size() > MaxCheckRecordBytes) {
    return RefusedRecord(CheckRecordRefusal::Size);
  }
  if (!StartsWithMagic(bytes, RecordMagic)) return RefusedRecord(CheckRecordRefusal::Magic);
  // The fixed fields up to the count end exactly at byte 42, which the size check has guaranteed,
  // so they are read without further checks.
  LittleEndianReader reader(bytes.subspan(RecordMagic.size()));
  if (reader.Number(2) != CheckRecordVersion) return RefusedRecord(CheckRecordRefusal::Version);
  if (reader.Number(2) != 0) return RefusedRecord(CheckRecordRefusal::Flags);

  CheckRecord record;
  record.folderIdentity.volumeSerial = static_cast<uint32_t>(reader.Number(4));
  record.folderIdentity.fileIndex = reader.Number(8);
  record.schedule.lastFullCheck = reader.Number(8);
  record.schedule.checksSinceFull = static_cast<uint32_t>(reader.Number(4));
  const size_t folderBytes = static_cast<size_t>(reader.Number(2));
  // Stored before the folder path but judged after it, because the limit depends on the bytes left
  // behind the path: 640 bytes hold at most 640 / 64 = 10 entries.
  const uint64_t count = reader.Number(8);
  if (folderBytes == 0 || folderBytes > MaxRecordedFolderBytes || reader.left() < folderBytes) {
    return RefusedRecord(CheckRecordRefusal::FolderPath);
  }
  record.folder = reader.Text(folderBytes);
  if (record.folder.find('\0') != std::string::npos) return RefusedRecord(CheckRecordRefusal::FolderPath);
  // Checked before anything is reserved: a count the bytes cannot hold costs nothing.
  if (count > reader.left() / ShortestFileBytes) return RefusedRecord(CheckRecordRefusal::Count);

  record.files.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < record.files.size(); ++i) {
    if (const CheckRecordRefusal refusal = ReadRecordedFile(reader, record.files[i]); refusal != CheckRecordRefusal::None) {
      return RefusedRecord(refusal);
    }
    // Strictly less, so a repeated path is refused just like one out of order.
    if (i > 0 && !(record.files[i - 1].path < record.files[i].path)) return RefusedRecord(CheckRecordRefusal::Order);
  }
  if (reader.left() != 0) return RefusedRecord(CheckRecordRefusal::TrailingBytes);
  return ParsedCheckRecord{std::move(record), CheckRecordRefusal::None};
}

std::string FormatCheckRecord(const CheckRecord& record) {
  std::string out(RecordMagic);
  AppendLittleEndian(out, CheckRecordVersion, 2);
  AppendLittleEndian(out, 0, 2);
  AppendLittleEndian(out, record.folderIdentity.volumeSerial, 4);
  AppendLittleEndian(out, record.folderIdentity.fileIndex, 8);
  AppendLittleEndian(out, record.schedule.lastFullCheck, 8);
  AppendLittleEndian(out, record.schedule.checksSinceFull, 4);
  AppendLittleEndian(out, record.folder.size(), 2);
  AppendLittleEndian(out, record.files.size(), 8);
  out += record.folder;
  for (const RecordedFile& file : record.files) {
    AppendLittleEndian(out, file.path.size(), 2);
    out += file.path;
    AppendLittleEndian(out, file.stamp.size, 8);
    AppendLittleEndian(out, file.stamp.lastWriteTime, 8);
    AppendLittleEndian(out, file.stamp.volumeSerial, 4);
    AppendLittleEndian(out, file.stamp.fileIndex, 8);
    AppendDigest(out, file.sha256);
    // The digest is stored as 32 raw bytes, not as text. A chunk map whose text does not convert
    // is left out: the entry gets flags 0 and still parses.
    const std::optional<Digest> chunkMap = file.chunkMap ? DigestFromText(file.chunkMap->sha256) : std::nullopt;
    AppendLittleEndian(out, chunkMap ? HasChunkMap : 0, 1);
    if (chunkMap) {
      AppendDigest(out, *chunkMap);
      AppendLittleEndian(out, file.chunkMap->size, 8);
    }
  }
  return out;
}

}  // namespace vexa
