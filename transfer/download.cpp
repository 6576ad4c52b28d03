// Single-stream downloads: one response body streamed into a staged copy, and the checks of the
// server's answer (status, Content-Range, length) around it.
#include "transfer/download.h"

#include "core/errors.h"
#include "core/file_system.h"
#include "core/hashing.h"
#include "core/unique_handle.h"
#include "net/escape_url.h"
#include "net/http_client.h"
#include "net/request_rules.h"

namespace vexa {
namespace {

// Other handles may read and write the same file: parallel ranges share one staged copy.
UniqueHandle OpenStagedCopy(const std::filesystem::path& path, bool truncate) {
  WinError error = 0;
  UniqueHandle file = truncate ? CreateSharedWrite(path, error) : OpenSharedWrite(path, error);
  if (!file) ThrowWindowsErrorCode("Could not open the download file", error);
  return file;
}

void MoveFilePosition(const UniqueHandle& file, uint64_t position) {
  if (const WinError error = SetFilePosition(file, position); error != 0) {
    ThrowWindowsErrorCode("Could not resume writing the download", error);
  }
}

void WriteBlock(const UniqueHandle& file, std::span<const std::byte> block) {
  constexpr char Message[] = "Could not save the download. Check permissions and free space";
  size_t written = 0;
  if (const WinError error = WriteOnce(file, block, written); error != 0) ThrowWindowsErrorCode(Message, error);
  // A short write without an error code means the disk is full.
  if (written != block.size()) ThrowWindowsErrorCode(Message, DiskFullError);
}

}  // namespace

void DownloadFile(const HttpClient& http, const Entry& entry, const std::filesystem::path& stagedPath,
                  uint64_t start, std::span<std::byte> buffer, const CancelFlag& cancel,
                  const DownloadProgress& progress, const std::atomic<bool>* stop) {
  HttpResponse response = http.Get(EscapeUrlPath(entry.path), start, std::nullopt, cancel, stop);
  if (response.status() == 200) {
    start = 0;  // the whole file: the staged copy is rewritten from the beginning
  } else if (response.status() == 206 && start != 0) {
    CheckContentRange(response, entry, start, entry.size);
  } else {
    ThrowHttpStatusError(response.status(), entry.path);
  }
  WriteResponseBody(entry, response, stagedPath, start, entry.size, start == 0, buffer, cancel, progress, stop);
}

bool DownloadRange(const HttpClient& http, const Entry& entry, const std::filesystem::path& stagedPath,
                   uint64_t start, uint64_t end, std::span<std::byte> buffer,
                   const CancelFlag& cancel, const DownloadProgress& progress,
                   const std::atomic<bool>* stop) {
  HttpResponse response = http.Get(EscapeUrlPath(entry.path), start, end, cancel, stop);
  if (response.status() == 200) {
    response.Close();  // the server ignored the range; its body is not read
    return false;
  }
  if (response.status() != 206) ThrowHttpStatusError(response.status(), entry.path);
  CheckContentRange(response, entry, start, end);
  WriteResponseBody(entry, response, stagedPath, start, end, false, buffer, cancel, progress, stop);
  return true;
}

void CheckContentRange(const HttpResponse& response, const Entry& entry, uint64_t start, uint64_t end) {
  const std::optional<std::wstring> actual = response.ContentRange();
  if (!actual || !EqualsIgnoringAsciiCase(*actual, ExpectedContentRange(start, end, entry.size))) {
    ThrowError("The download server returned an unexpected byte range for " + entry.path + ".");
  }
}

void WriteResponseBody(const Entry& entry, HttpResponse& response,
                       const std::filesystem::path& stagedPath, uint64_t start, uint64_t end,
                       bool truncate, std::span<std::byte> buffer, const CancelFlag& cancel,
                       const DownloadProgress& progress, const std::atomic<bool>* stop) {
  CheckCancelled(cancel, stop);
  const UniqueHandle file = OpenStagedCopy(stagedPath, truncate);
  // Ranges written out of order may start beyond the current end; the gap reads as zeros.
  MoveFilePosition(file, start);
  progress(start, 0);
  uint64_t position = start;
  for (;;) {
    CheckCancelled(cancel, stop);
    const size_t read = response.Read(buffer.data(), buffer.size());
    if (read == 0) {
      if (position != end) ThrowError("The download was interrupted. Retry to continue.");
      return;
    }
    if (read > end - position) {
      ThrowError("The download server returned more data than expected for " + entry.path + ".");
    }
    WriteBlock(file, buffer.first(read));
    position += read;
    progress(position, read);
  }
}

void PrepareFile(const std::filesystem::path& stagedPath, const Entry& entry,
                 std::span<std::byte> buffer, const HttpClient& http, const CancelFlag& cancel,
                 const DownloadProgress& progress, const std::atomic<bool>* stop) {
  CheckCancelled(cancel, stop);
  // Throws for every failure except "not found".
  const std::filesystem::file_status status = std::filesystem::status(stagedPath);
  uint64_t resumeAt = 0;
  if (std::filesystem::is_regular_file(status)) {
    resumeAt = std::filesystem::file_size(stagedPath);
    if (resumeAt >= entry.size) {
      // Finished by an earlier run: kept when it is right, otherwise fetched again from the start.
      if (FileMatchesEntry(stagedPath, entry, buffer, cancel, {})) return;
      std::filesystem::remove(stagedPath);
      resumeAt = 0;
    }
  }
  if (stagedPath.has_parent_path()) std::filesystem::create_directories(stagedPath.parent_path());
  // A shorter copy is resumed as it is; the verification below catches a bad prefix.
  DownloadFile(http, entry, stagedPath, resumeAt, buffer, cancel, progress, stop);
  if (FileMatchesEntry(stagedPath, entry, buffer, cancel, {})) {
    FlushFile(stagedPath);
    return;
  }
  std::filesystem::remove(stagedPath);
  ThrowError(entry.path + " failed SHA-256 verification. Try the update again.");
}

}  // namespace vexa
