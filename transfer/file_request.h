// The one request-and-answer path of every download: the single stream, the four ranges, the runs
// of a chunked update and the objects fetched whole beside a file (its chunk index) are asked for
// and read here, so their answers are checked by the same rules and fail with the same kinds
// (HTTP status with its Retry-After, refused encoding, interruption, a body too long) and the same
// texts. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/release_list.h"
#include "net/http_client.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/transfer_context.h"

namespace vexa {

// The bytes of a file from start up to (not including) end.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

// What the server sent for a request of part of a file.
enum class AnswerKind {
  Range,       // 206 with exactly the bytes asked for
  Whole,       // 200: the whole file (a range request the server ignored)
  OtherRange,  // 206 with another Content-Range, or none
};

struct FileAnswer {
  HttpResponse response;
  AnswerKind kind = AnswerKind::Range;
};

// One GET of the entry's bytes from start up to end (none: to the file's end; start 0 without an
// end asks for the whole file, without a Range header). Answers of 200 and 206 have their
// Content-Encoding checked before anything else (a TransferFault of kind EncodingRefused); a 206
// answer to a request without a range, and every status but 200 and 206, raise
// ThrowHttpStatusError with the entry's path and the answer's Retry-After. The body is unread.
FileAnswer RequestFileBytes(const ReleaseFiles& files, const Entry& entry, uint64_t start,
                            std::optional<uint64_t> end, const TransferContext& transfer);

// The same for bytes [start, end) of the object of size objectSize published under sha256 below
// the release base (ReleaseFiles::GetByDigest), part of the transfer of the file at path: always a
// range request, its answer checked by the same rules, the status message naming path.
FileAnswer RequestObjectBytes(const ReleaseFiles& files, std::string_view path, std::string_view sha256,
                              uint64_t objectSize, uint64_t start, uint64_t end, const TransferContext& transfer);

// "The download server returned an unexpected byte range for <path>."
[[noreturn]] void ThrowUnexpectedRange(std::string_view path);

// Receives each block of a body in order; the span is valid during the call only.
using BodySink = std::function<void(std::span<const std::byte> block)>;

// Reads a body that must hold exactly the bytes [range.start, range.end) of the file at path into
// sink, in blocks of at most the transfer's buffer, reporting (position reached, bytes of the
// block) after each block and (range.start, 0) before the first. Pause and stop are checked before
// every read. A body that ends early raises a TransferFault of kind Interrupted ("The download was
// interrupted. Retry to continue."), one that holds more raises "The download server returned
// more data than expected for <path>." before the block that holds the excess reaches sink.
void ReadFileBody(std::string_view path, HttpResponse& response, ByteRange range, const TransferContext& transfer,
                  const BodySink& sink);

// What an object fetched whole beside a file (its chunk index) turned out to be.
enum class ObjectAnswer {
  Received,  // 200, its body (at most the limit) in bytes
  Missing,   // 404 or 410: the release does not publish it
  TooLong,   // the body, or its declared length, is above the limit
};

// One GET of the object published under sha256 below the release base (ReleaseFiles::GetByDigest),
// part of the transfer of the file at path: its status, encoding, interruption and pause fail as
// the file's own requests do (the status message names path). Received bytes are reported as
// (0, bytes of the block): they count as received, not as staged.
ObjectAnswer FetchObject(const ReleaseFiles& files, std::string_view path, std::string_view sha256, uint64_t limit,
                         const TransferContext& transfer, std::string& bytes);

}  // namespace vexa
