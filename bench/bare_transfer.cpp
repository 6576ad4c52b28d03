/*
 * Downloads release files with direct WinHTTP and Win32 calls, either one file as parallel ranges
 * or many files over a few threads. The threads share one BareConnection: Get opens a request, and
 * BareBody copies its body to a file from the current file pointer. A thread that fails sets a
 * shared flag, which the calling thread turns into an error after joining them all. Each file is
 * compared with its entry's digest and flushed once the handles that wrote it are closed.
 */
#include "bench/bare_transfer.h"

#include <windows.h>

#include <winhttp.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "bench/bare_hash.h"
#include "core/constants.h"
#include "core/text.h"
#include "transfer/range_layout.h"
#include "net/escape_url.h"

namespace vexa::bench {

namespace fs = std::filesystem;

// The error number is read here, so the failing call must be the last API call before Check.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed, error " + std::to_string(GetLastError()));
}

BareConnection::BareConnection(const std::wstring& baseUrl) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 asks WinHttpCrackUrl for pointers into baseUrl instead of copies. They are not
  // null-terminated, so the strings below are built from pointer and length.
  parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
  Check(WinHttpCrackUrl(baseUrl.c_str(), 0, 0, &parts), "WinHttpCrackUrl");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  basePath_.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  session_ = InternetHandle(WinHttpOpen(L"bare", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
  Check(session_.get() != nullptr, "WinHttpOpen");
  connection_ = InternetHandle(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
  Check(connection_.get() != nullptr, "WinHttpConnect");
}

InternetHandle BareConnection::Get(const std::string& releasePath, const std::wstring& range) const {
  const std::wstring path = basePath_ + EscapeUrlPath(releasePath);
  // Flags of 0 leave out WINHTTP_FLAG_SECURE, so the request goes out as plain HTTP.
  InternetHandle request(WinHttpOpenRequest(connection_.get(), L"GET", path.c_str(), nullptr, nullptr, nullptr, 0));
  Check(request.get() != nullptr, "WinHttpOpenRequest");
  const std::wstring headers = range.empty() ? std::wstring() : L"Range: " + range + L"\r\n";
  // The session is synchronous, so both calls block. A failure of either one is reported under the
  // name WinHttpSendRequest.
  Check(WinHttpSendRequest(request.get(), headers.empty() ? nullptr : headers.c_str(),
                           static_cast<DWORD>(headers.size()), nullptr, 0, 0, 0) &&
            WinHttpReceiveResponse(request.get(), nullptr),
        "WinHttpSendRequest");
  return request;
}

void BareBody(const InternetHandle& request, const UniqueHandle& file, std::span<std::byte> buffer) {
  DWORD read = 0, written = 0;
  while (WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read > 0) {
    // A write that stores fewer bytes than were read counts as a failure.
    Check(WriteFile(file.get(), buffer.data(), read, &written, nullptr) && written == read, "WriteFile");
  }
}

std::string BareBodyText(const InternetHandle& request) {
  std::string text;
  char block[65536];
  DWORD read = 0;
  while (WinHttpReadData(request.get(), block, sizeof(block), &read) && read > 0) text.append(block, read);
  return text;
}

void BareFlush(const fs::path& path) {
  // Sharing only reads makes this open fail while another handle has write access, so callers must
  // close theirs first.
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  Check(file.valid() && FlushFileBuffers(file.get()), "FlushFileBuffers");
}

void BareParallel(const BareConnection& connection, const Entry& entry, const fs::path& staged) {
  {
    // Creates or empties the file once, before any thread starts. The threads use OPEN_EXISTING,
    // so none of them truncates what another has written.
    const UniqueHandle create(CreateFileW(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    Check(create.valid(), "CreateFileW");
  }
  const RangeBounds bounds = RangeBoundaries(entry.size);
  std::vector<std::thread> threads;
  std::atomic<bool> failed{false};
  for (int i = 0; i < RangeCount; ++i) {
    threads.emplace_back([&, i] {
      try {
        // An empty range cannot be written as a Range header: bounds 5 and 5 would ask for
        // bytes=5-4.
        if (bounds[i] == bounds[i + 1]) return;
        std::vector<std::byte> buffer(ReadBufferSize);
        // The file pointer belongs to the handle, so each thread opens its own to write at its own
        // offset.
        const UniqueHandle file(CreateFileW(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        Check(file.valid(), "CreateFileW");
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(bounds[i]);
        Check(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN), "SetFilePointerEx");
        // The end of a Range header is inclusive: bounds 100 and 200 ask for bytes=100-199.
        const InternetHandle request = connection.Get(
            entry.path, L"bytes=" + std::to_wstring(bounds[i]) + L"-" + std::to_wstring(bounds[i + 1] - 1));
        BareBody(request, file, buffer);
      } catch (const std::exception& error) {
        // An exception that left the thread's function would terminate the process, so it is
        // printed and kept as the flag.
        std::fprintf(stderr, "bare range %d: %s\n", i, error.what());
        failed = true;
      }
    });
  }
  // The threads hold references to bounds, failed and the parameters, so all must be joined before
  // this function can throw or return.
  for (auto& thread : threads) thread.join();
  if (failed) throw std::runtime_error("a bare range failed");
  BareFlush(staged);
  std::vector<std::byte> buffer(ReadBufferSize);
  if (BareHashFile(staged, buffer) != entry.sha256) throw std::runtime_error("digest mismatch");
}

void BareManyFiles(const BareConnection& connection, const std::vector<Entry>& entries, const fs::path& staging) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      try {
        std::vector<std::byte> buffer(ReadBufferSize);
        // The atomic increment gives each index to one worker, and an index past the end stops it.
        // Once failed is set, workers finish their current file but start no other.
        for (size_t i = next++; i < entries.size() && !failed; i = next++) {
          const fs::path staged = staging / ToWide(entries[i].path);
          fs::create_directories(staged.parent_path());
          {
            // The inner scope closes this handle before BareFlush opens the file, which would
            // otherwise fail on sharing.
            const UniqueHandle file(CreateFileW(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            Check(file.valid(), "CreateFileW");
            BareBody(connection.Get(entries[i].path, L""), file, buffer);
          }
          if (BareHashFile(staged, buffer) != entries[i].sha256) throw std::runtime_error("digest mismatch");
          BareFlush(staged);
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "bare worker: %s\n", error.what());
        failed = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  if (failed) throw std::runtime_error("a bare download failed");
}

}  // namespace vexa::bench
