// Single-stream downloads of release files into the staging folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/release_list.h"
#include "core/types.h"
#include "transfer/layer.h"

namespace vexa {

class HttpClient;
class HttpResponse;

// Fetches the file from start to its end into the staged copy (start 0: fresh download).
void DownloadFile(const HttpClient& http, const Entry& entry, const std::filesystem::path& stagedPath,
                  uint64_t start, std::span<std::byte> buffer, const CancelFlag& cancel,
                  const DownloadProgress& progress, const std::atomic<bool>* stop);

// Fetches bytes [start, end) at the same offsets. False, without reading a body, when the
// server ignored the range (answered 200).
bool DownloadRange(const HttpClient& http, const Entry& entry, const std::filesystem::path& stagedPath,
                   uint64_t start, uint64_t end, std::span<std::byte> buffer,
                   const CancelFlag& cancel, const DownloadProgress& progress,
                   const std::atomic<bool>* stop);

// Raises unless Content-Range is exactly "bytes start-(end-1)/size" (letter case ignored).
void CheckContentRange(const HttpResponse& response, const Entry& entry, uint64_t start, uint64_t end);

// Streams the body into the staged copy from start to end.
void WriteResponseBody(const Entry& entry, HttpResponse& response,
                       const std::filesystem::path& stagedPath, uint64_t start, uint64_t end,
                       bool truncate, std::span<std::byte> buffer, const CancelFlag& cancel,
                       const DownloadProgress& progress, const std::atomic<bool>* stop);

// Leaves a verified, flushed staged copy or raises.
void PrepareFile(const std::filesystem::path& stagedPath, const Entry& entry,
                 std::span<std::byte> buffer, const HttpClient& http, const CancelFlag& cancel,
                 const DownloadProgress& progress, const std::atomic<bool>* stop = nullptr);

}  // namespace vexa
