/*
 * Requests file bytes and published objects and turns the answers into checked results. Range
 * requests go through CheckAnswer, which sorts status and Content-Range into an AnswerKind and
 * leaves the body for ReadFileBody to stream into a sink. FetchObject does the request, the checks
 * and the reading in one call, into a string of limited size.
 */
#include "transfer/file_request.h"

#include "core/errors.h"
#include "net/content_encoding.h"
#include "net/request_rules.h"

namespace vexa {

namespace {

constexpr char InterruptedMessage[] = "The download was interrupted. Retry to continue.";

// The checks of an answer to a request of bytes [start, end) of something of size bytes.
FileAnswer CheckAnswer(HttpResponse response, std::string_view path, uint64_t size, uint64_t start,
                       std::optional<uint64_t> end) {
  const uint32_t status = response.status();
  // Without a range, a 206 is raised as a status error; with one, a 200 is still accepted and left
  // to the caller as Whole.
  const bool ranged = start != 0 || end.has_value();
  if (status != 200 && (status != 206 || !ranged)) ThrowHttpStatusError(status, path, response.RetryAfterSeconds());
  CheckContentEncoding(response, path);
  if (status == 200) return {std::move(response), AnswerKind::Whole};
  const std::optional<std::wstring> actual = response.ContentRange();
  // With no end the range must run to the last byte: start 400 of size 1000 expects 400 up to
  // 1000. A missing header counts as another range.
  const bool exact = actual && EqualsIgnoringAsciiCase(*actual, ExpectedContentRange(start, end.value_or(size), size));
  return {std::move(response), exact ? AnswerKind::Range : AnswerKind::OtherRange};
}

}  // namespace

FileAnswer RequestFileBytes(const ReleaseFiles& files, const Entry& entry, uint64_t start,
                            std::optional<uint64_t> end, const TransferContext& transfer) {
  return CheckAnswer(files.Get(entry, start, end, transfer), entry.path, entry.size, start, end);
}

FileAnswer RequestObjectBytes(const ReleaseFiles& files, std::string_view path, std::string_view sha256,
                              uint64_t objectSize, uint64_t start, uint64_t end, const TransferContext& transfer) {
  return CheckAnswer(files.GetByDigest(sha256, start, end, transfer), path, objectSize, start, end);
}

void ThrowUnexpectedRange(std::string_view path) {
  ThrowError("The download server returned an unexpected byte range for " + std::string(path) + ".");
}

void ReadFileBody(std::string_view path, HttpResponse& response, ByteRange range, const TransferContext& transfer,
                  const BodySink& sink) {
  transfer.CheckCancelled();
  transfer.Report(range.start, 0);
  const std::span<std::byte> buffer = transfer.buffer;
  uint64_t position = range.start;
  for (;;) {
    transfer.CheckCancelled();
    const size_t read = response.Read(buffer.data(), buffer.size());
    if (read == 0) {
      // A read of 0 is the end of the body, complete only at range.end; an empty range is done at
      // its first empty read.
      if (position != range.end) {
        throw TransferFault(FaultKind::Interrupted, InterruptedMessage);
      }
      return;
    }
    // Subtracting avoids overflow, and position never passes range.end if the range starts at or
    // before it. With 10 bytes left, a read of 20 raises before sink sees it.
    if (read > range.end - position) {
      ThrowError("The download server returned more data than expected for " + std::string(path) + ".");
    }
    sink(buffer.first(read));
    position += read;
    transfer.Report(position, read);
  }
}

ObjectAnswer FetchObject(const ReleaseFiles& files, std::string_view path, std::string_view sha256, uint64_t limit,
                         const TransferContext& transfer, std::string& bytes) {
  HttpResponse response = files.GetByDigest(sha256, 0, std::nullopt, transfer);
  const uint32_t status = response.status();
  if (status == 404 || status == 410) return ObjectAnswer::Missing;
  if (status != 200) ThrowHttpStatusError(status, path, response.RetryAfterSeconds());
  CheckContentEncoding(response, path);
  const std::optional<uint64_t> declared = response.ContentLength();
  // bytes is still untouched here, but the later TooLong leaves a partial body in it, so use it
  // only after Received.
  if (declared && *declared > limit) return ObjectAnswer::TooLong;

  // One byte of room beyond the limit tells a longer body from one of exactly the limit.
  bytes.assign(static_cast<size_t>(limit) + 1, '\0');
  size_t received = 0;
  for (;;) {
    transfer.CheckCancelled();
    // received is at most limit here, so at least one byte of room is left; a read into no room
    // could return 0 and look like the end of the body.
    const size_t read = response.Read(bytes.data() + received, bytes.size() - received);
    if (read == 0) break;
    received += read;
    transfer.Report(0, read);
    if (received > limit) return ObjectAnswer::TooLong;
  }
  bytes.resize(received);
  // A connection lost in the body may end it quietly: what arrived is compared with what was said.
  if (declared && received < *declared) {
    throw TransferFault(FaultKind::Interrupted, InterruptedMessage);
  }
  return ObjectAnswer::Received;
}

}  // namespace vexa
