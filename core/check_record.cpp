#include "core/check_record.h"

#include <algorithm>

#include "core/path_rules.h"
#include "core/text.h"

namespace vexa {
namespace {

constexpr char RecordMagic[4] = {'V', 'X', 'C', 'R'};
constexpr uint8_t HasChunkMap = 1;
// A file's entry after its path: size, time, volume, index, digest, flags.
constexpr size_t FileFixedBytes = 8 + 8 + 4 + 8 + DigestBytes + 1;
constexpr size_t ChunkMapBytes = DigestBytes + 8;
// The shortest entry: a one-byte path, no chunk map.
constexpr size_t ShortestFileBytes = 2 + 1 + FileFixedBytes;

// Little-endian fields of a span, each read only when enough bytes are left.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  size_t left() const { return bytes_.size() - offset_; }

  // Callers check left() first.
  uint64_t Number(size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<uint8_t>(bytes_[offset_ + i])} << (8 * i);
    offset_ += width;
    return value;
  }

  std::string_view Text(size_t length) {
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data()) + offset_, length);
    offset_ += length;
    return text;
  }

  void Bytes(std::span<uint8_t> out) {
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(bytes_[offset_++]);
  }

 private:
  std::span<const std::byte> bytes_;
  size_t offset_ = 0;
};

void AppendField(std::string& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void AppendDigest(std::string& out, std::span<const uint8_t, DigestBytes> digest) {
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

bool IsRecordablePath(std::string_view path) { return IsAllowedReleasePath(path) && ToLowerAscii(path) == path; }

// One file's entry; the refusal when it breaks a rule.
CheckRecordRefusal ReadRecordedFile(RecordReader& reader, RecordedFile& file) {
  if (reader.left() < 2) return CheckRecordRefusal::Truncated;
  const size_t length = static_cast<size_t>(reader.Number(2));
  if (length == 0 || length > MaxReleasePathBytes) return CheckRecordRefusal::PathLength;
  if (reader.left() < length + FileFixedBytes) return CheckRecordRefusal::Truncated;
  file.path = reader.Text(length);
  if (!IsRecordablePath(file.path)) return CheckRecordRefusal::Path;
  file.stamp.size = reader.Number(8);
  file.stamp.lastWriteTime = reader.Number(8);
  file.stamp.volumeSerial = static_cast<uint32_t>(reader.Number(4));
  file.stamp.fileIndex = reader.Number(8);
  reader.Bytes(file.sha256);
  const uint64_t flags = reader.Number(1);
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
  const auto found = std::lower_bound(files.begin(), files.end(), path,
                                      [](const RecordedFile& file, std::string_view key) { return file.path < key; });
  return found != files.end() && found->path == path ? &*found : nullptr;
}

ParsedCheckRecord ParseCheckRecord(std::span<const std::byte> bytes) {
  if (bytes.size() < CheckRecordHeaderBytes || bytes.size() > MaxCheckRecordBytes) {
    return RefusedRecord(CheckRecordRefusal::Size);
  }
  if (!std::equal(std::begin(RecordMagic), std::end(RecordMagic), bytes.begin(),
                  [](char expected, std::byte actual) { return static_cast<std::byte>(expected) == actual; })) {
    return RefusedRecord(CheckRecordRefusal::Magic);
  }
  RecordReader reader(bytes.subspan(sizeof(RecordMagic)));
  if (reader.Number(2) != CheckRecordVersion) return RefusedRecord(CheckRecordRefusal::Version);
  if (reader.Number(2) != 0) return RefusedRecord(CheckRecordRefusal::Flags);

  CheckRecord record;
  record.folderIdentity.volumeSerial = static_cast<uint32_t>(reader.Number(4));
  record.folderIdentity.fileIndex = reader.Number(8);
  record.schedule.lastFullCheck = reader.Number(8);
  record.schedule.checksSinceFull = static_cast<uint32_t>(reader.Number(4));
  const size_t folderBytes = static_cast<size_t>(reader.Number(2));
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
    if (i > 0 && !(record.files[i - 1].path < record.files[i].path)) return RefusedRecord(CheckRecordRefusal::Order);
  }
  if (reader.left() != 0) return RefusedRecord(CheckRecordRefusal::TrailingBytes);
  return ParsedCheckRecord{std::move(record), CheckRecordRefusal::None};
}

std::string FormatCheckRecord(const CheckRecord& record) {
  std::string out(std::begin(RecordMagic), std::end(RecordMagic));
  AppendField(out, CheckRecordVersion, 2);
  AppendField(out, 0, 2);
  AppendField(out, record.folderIdentity.volumeSerial, 4);
  AppendField(out, record.folderIdentity.fileIndex, 8);
  AppendField(out, record.schedule.lastFullCheck, 8);
  AppendField(out, record.schedule.checksSinceFull, 4);
  AppendField(out, record.folder.size(), 2);
  AppendField(out, record.files.size(), 8);
  out += record.folder;
  for (const RecordedFile& file : record.files) {
    AppendField(out, file.path.size(), 2);
    out += file.path;
    AppendField(out, file.stamp.size, 8);
    AppendField(out, file.stamp.lastWriteTime, 8);
    AppendField(out, file.stamp.volumeSerial, 4);
    AppendField(out, file.stamp.fileIndex, 8);
    AppendDigest(out, file.sha256);
    const std::optional<Digest> chunkMap = file.chunkMap ? DigestFromText(file.chunkMap->sha256) : std::nullopt;
    AppendField(out, chunkMap ? HasChunkMap : 0, 1);
    if (chunkMap) {
      AppendDigest(out, *chunkMap);
      AppendField(out, file.chunkMap->size, 8);
    }
  }
  return out;
}

}  // namespace vexa
