// Single-stream downloads: one response body streamed into a staged copy, and the checks of the
// server's answer (status, Content-Range, length) around it.
#include "transfer/download.h"

#include <system_error>

#include "core/errors.h"
#include "core/file_system.h"
#include "core/hashing.h"
#include "net/http_client.h"
#include "transfer/file_request.h"

namespace vexa {
namespace {

constexpr char OpenMessage[] = "Could not open the download file";

uint64_t StagedLength(const UniqueHandle& file, const std::filesystem::path& path) {
  uint64_t length = 0;
  if (const WinError error = ReadFileLength(file, length); error != 0) {
    throw std::filesystem::filesystem_error("file_size", path,
                                            std::error_code(static_cast<int>(error), std::system_category()));
  }
  return length;
}

}  // namespace

void MoveStagedPosition(const UniqueHandle& file, uint64_t position) {
  if (const WinError error = SetFilePosition(file, position); error != 0) {
    ThrowWindowsErrorCode("Could not resume writing the download", error);
  }
}

UniqueHandle OpenOrCreateStagedCopy(const std::filesystem::path& path, bool& created) {
  WinError error = 0;
  UniqueHandle file = OpenOrCreateSharedReadWrite(path, created, error);
  if (!file) ThrowWindowsErrorCode(OpenMessage, error);
  return file;
}

void CutStagedCopy(const UniqueHandle& file, uint64_t start) {
  if (const WinError error = SetFileLength(file, start); error != 0) ThrowWindowsErrorCode(OpenMessage, error);
}

void WriteStagedBlock(const UniqueHandle& file, std::span<const std::byte> block) {
  constexpr char Message[] = "Could not save the download. Check permissions and free space";
  size_t written = 0;
  if (const WinError error = WriteOnce(file, block, written); error != 0) ThrowWindowsErrorCode(Message, error);
  // A short write without an error code means the disk is full.
  if (written != block.size()) ThrowWindowsErrorCode(Message, DiskFullError);
}

UniqueHandle OpenStagedCopy(const std::filesystem::path& path) {
  WinError error = 0;
  UniqueHandle file = OpenSharedWrite(path, error);
  if (!file) ThrowWindowsErrorCode(OpenMessage, error);
  return file;
}

void DownloadFile(const ReleaseFiles& files, const Entry& entry, const UniqueHandle& file, uint64_t start,
                  const TransferContext& transfer) {
  FileAnswer answer = RequestFileBytes(files, entry, start, std::nullopt, transfer);
  if (answer.kind == AnswerKind::Whole) {
    start = 0;  // the whole file: the staged copy is rewritten from the beginning
  } else if (answer.kind == AnswerKind::OtherRange) {
    ThrowUnexpectedRange(entry.path);
  }
  transfer.CheckCancelled();
  CutStagedCopy(file, start);
  WriteResponseBody(entry, answer.response, file, {start, entry.size}, transfer);
}

bool DownloadRange(const ReleaseFiles& files, const Entry& entry, const UniqueHandle& file, ByteRange range,
                   const TransferContext& transfer) {
  FileAnswer answer = RequestFileBytes(files, entry, range.start, range.end, transfer);
  if (answer.kind == AnswerKind::Whole) {
    answer.response.Close();  // the server ignored the range; its body is not read
    return false;
  }
  if (answer.kind == AnswerKind::OtherRange) ThrowUnexpectedRange(entry.path);
  WriteResponseBody(entry, answer.response, file, range, transfer);
  return true;
}

void WriteResponseBody(const Entry& entry, HttpResponse& response, const UniqueHandle& file, ByteRange range,
                       const TransferContext& transfer) {
  transfer.CheckCancelled();
  // Ranges written out of order may start beyond the current end; the gap reads as zeros.
  MoveStagedPosition(file, range.start);
  ReadFileBody(entry.path, response, range, transfer,
               [&file](std::span<const std::byte> block) { WriteStagedBlock(file, block); });
}

void PrepareFile(const std::filesystem::path& stagedPath, const Entry& entry, const ReleaseFiles& files,
                 const TransferContext& transfer) {
  transfer.CheckCancelled();
  if (stagedPath.has_parent_path()) std::filesystem::create_directories(stagedPath.parent_path());
  bool created = false;
  UniqueHandle file = OpenOrCreateStagedCopy(stagedPath, created);
  uint64_t resumeAt = created ? 0 : StagedLength(file, stagedPath);
  if (!created && resumeAt >= entry.size) {
    // Finished by an earlier run: kept when it is right, otherwise fetched again from the start
    // into a new copy.
    if (FileMatchesEntry(file, entry, transfer.buffer, transfer.cancel)) return;
    file.reset();
    std::filesystem::remove(stagedPath);
    file = OpenOrCreateStagedCopy(stagedPath, created);
    resumeAt = 0;
  }
  try {
    // A shorter copy is resumed as it is; the verification below catches a bad prefix.
    DownloadFile(files, entry, file, resumeAt, transfer);
  } catch (...) {
    // A copy created here that received nothing goes again: a failed request leaves no file.
    uint64_t length = 0;
    if (created && ReadFileLength(file, length) == 0 && length == 0) {
      file.reset();
      DeleteFileQuietly(stagedPath);
    }
    throw;
  }
  if (FileMatchesEntry(file, entry, transfer.buffer, transfer.cancel)) {
    FlushFile(file);
    return;
  }
  file.reset();
  std::filesystem::remove(stagedPath);
  throw TransferFault(FaultKind::DigestMismatch, entry.path + " failed SHA-256 verification. Try the update again.");
}

}  // namespace vexa
