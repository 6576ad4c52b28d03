// The download baselines of every benchmark: WinHTTP, file and BCrypt calls with nothing around
// them, shared by the transfer and install benchmarks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/release_list.h"
#include "core/unique_handle.h"
#include "net/internet_handle.h"

namespace vexa::bench {

// Raises "<what> failed, error <GetLastError()>" unless ok.
void Check(bool ok, const char* what);

// One WinHTTP session and connection shared by the bare threads, as the engine shares its own.
class BareConnection {
 public:
  explicit BareConnection(const std::wstring& baseUrl);

  // Sends a GET for a release path (with a Range header when given) and waits for the headers.
  InternetHandle Get(const std::string& releasePath, const std::wstring& range) const;

 private:
  InternetHandle session_;
  InternetHandle connection_;
  std::wstring basePath_;
};

// Reads the whole body into the file from its current position.
void BareBody(const InternetHandle& request, const UniqueHandle& file, std::span<std::byte> buffer);

// The whole body as bytes.
std::string BareBodyText(const InternetHandle& request);

// Opens the file for writing and flushes it to the disk.
void BareFlush(const std::filesystem::path& path);

// One large file as four ranges on four threads writing one file, then a flush and the digest.
void BareParallel(const BareConnection& connection, const Entry& entry, const std::filesystem::path& staged);

// Every file on four threads: download, digest, flush, each file at staging / its path.
void BareManyFiles(const BareConnection& connection, const std::vector<Entry>& entries,
                   const std::filesystem::path& staging);

}  // namespace vexa::bench
