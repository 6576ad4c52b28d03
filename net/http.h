// The launcher's only network component: one WinHTTP connection to the release server.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/types.h"

namespace vexa {

inline constexpr wchar_t HttpUserAgent[] = L"VEXA Launcher/1.1.1";
inline constexpr uint32_t ResolveTimeoutMs = 8000;
inline constexpr uint32_t ConnectTimeoutMs = 8000;
inline constexpr uint32_t SendTimeoutMs = 8000;
inline constexpr uint32_t ReceiveTimeoutMs = 15000;  // response headers and each body block
inline constexpr uint32_t ConnectionsPerServer = 4;

inline constexpr char ReleaseListName[] = "manifest.json";
inline constexpr size_t ReleaseListBlockSize = 262144;
inline constexpr size_t ReleaseListLimit = 8388608;  // exactly the limit is accepted

// Sole owner of one WinHTTP handle (session, connection or request).
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(void* handle) : handle_(handle) {}
  ~InternetHandle() { reset(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  InternetHandle(InternetHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
      reset(other.handle_);
      other.handle_ = nullptr;
    }
    return *this;
  }
  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(void* handle = nullptr);

 private:
  void* handle_ = nullptr;
};

// A response whose headers have arrived and whose body is unread. Closing it closes the request.
class HttpResponse {
 public:
  HttpResponse(InternetHandle request, uint32_t status) : request_(std::move(request)), status_(status) {}
  HttpResponse(HttpResponse&&) noexcept = default;
  HttpResponse& operator=(HttpResponse&&) noexcept = default;

  uint32_t status() const { return status_; }

  // Reads up to size body bytes; 0 means the body is complete.
  // A failed read raises "The download was interrupted" with the Windows error suffix.
  size_t Read(void* buffer, size_t size);

  // The Content-Range header read into a 256-byte buffer; none when missing or too long.
  std::optional<std::wstring> ContentRange() const;

  // The declared Content-Length; none when missing or not a plain decimal number.
  std::optional<uint64_t> ContentLength() const;

  void Close() { request_.reset(); }

 private:
  InternetHandle request_;
  uint32_t status_ = 0;
};

class Http {
 public:
  // Validates the release base URL and opens the session and connection.
  explicit Http(std::wstring_view baseUrl);
  Http(Http&&) noexcept = default;
  Http& operator=(Http&& other) noexcept;
  ~Http();

  // basePath += "Client/".
  void AppendClientDirectory();

  // One GET of basePath + target (already escaped). A non-zero start or a given end sends a
  // Range header: bytes=start- or bytes=start-(end-1).
  HttpResponse Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end,
                   const CancelFlag& cancel, const std::atomic<bool>* stop) const;

  // The whole body of "manifest.json" (status 200, at most 8,388,608 bytes), unchanged.
  // The cancellation flag is checked between blocks.
  std::string FetchReleaseList(const CancelFlag& cancel) const;

  const std::wstring& basePath() const { return basePath_; }
  bool secure() const { return secure_; }

 private:
  InternetHandle session_;
  InternetHandle connection_;
  std::wstring basePath_;
  bool secure_ = false;
};

// Release path to request-path text: space ( ) + become %20 %28 %29 %2B.
std::wstring EscapeUrlPath(std::string_view path);

}  // namespace vexa
