// Large release files fetched as four byte ranges at once into one staged copy, with a resume
// record that lets an interrupted download continue every range where it stopped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "core/release_list.h"
#include "core/types.h"
#include "transfer/layer.h"

namespace vexa {

class HttpClient;

// Raised by a range job when the server answers a range request with the whole file. Not a
// standard exception on purpose: it travels through the worker pool's first-error slot and is
// caught only by PrepareParallel.
struct RangeIgnored {};

// Leaves a complete, verified staged copy and returns true, or returns false when the server
// ignores ranges: the staged copy is then cut to its finished prefix, the record removed, and
// the caller downloads the file as a single stream that resumes there.
// After any other failure (pause included) the staged copy is flushed and the record holds the
// positions reached, so the next call resumes every range. buffer: the caller's read buffer,
// used for the final verification. progress: (bytes done over all four ranges, bytes just
// written), called under the range lock.
bool PrepareParallel(const std::filesystem::path& stagedPath, const std::filesystem::path& recordPath,
                     const Entry& entry, std::span<std::byte> buffer, const HttpClient& http,
                     const CancelFlag& cancel, const DownloadProgress& progress);

}  // namespace vexa
