// The release server as the rest of the launcher sees it: GET requests for paths below a release
// base path, optionally for a byte range, and the responses' status, headers and bodies.
// Platform-free: Http (net/http.h) is the WinHTTP implementation; tests may bring their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "net/layer.h"

namespace vexa {

inline constexpr char ReleaseListName[] = "manifest.json";
inline constexpr size_t ReleaseListBlockSize = 262144;
inline constexpr size_t ReleaseListLimit = 8388608;  // exactly the limit is accepted
inline constexpr char ReleaseSignatureName[] = "manifest.json.sig";
inline constexpr size_t ReleaseSignatureLimit = 4096;  // exactly the limit is accepted
inline constexpr char ReleaseListTooLargeMessage[] = "The release list is too large.";
inline constexpr char ReleaseListNotSignedMessage[] = "The release list is not signed.";

// WinHTTP's "connection error" (ERROR_WINHTTP_CONNECTION_ERROR): a body that ended early.
inline constexpr uint32_t ConnectionErrorCode = 12030;

// The body and headers of one response, read by one thread at a time.
class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // Reads up to size body bytes; 0 means the body is complete. A failed read raises
  // "The download was interrupted" with the Windows error suffix.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // The Content-Range header; none when missing or longer than 127 characters.
  virtual std::optional<std::wstring> ContentRange() const = 0;
  // The declared Content-Length; none when missing or not a plain decimal number.
  virtual std::optional<uint64_t> ContentLength() const = 0;
  // The Content-Encoding and Retry-After headers; none when missing.
  virtual std::optional<std::wstring> ContentEncoding() const { return std::nullopt; }
  virtual std::optional<std::wstring> RetryAfter() const { return std::nullopt; }
};

// A response whose headers have arrived and whose body is unread. Closing it closes the request.
class HttpResponse {
 public:
  HttpResponse(std::unique_ptr<ResponseBody> body, uint32_t status) : body_(std::move(body)), status_(status) {}
  HttpResponse(HttpResponse&&) noexcept = default;
  HttpResponse& operator=(HttpResponse&&) noexcept = default;

  uint32_t status() const { return status_; }

  // 0 once the body is complete. Reading a closed response fails like reading through a handle
  // that is gone: "The download was interrupted" with Windows error 6.
  size_t Read(void* buffer, size_t size);
  std::optional<std::wstring> ContentRange() const { return body_ ? body_->ContentRange() : std::nullopt; }
  std::optional<uint64_t> ContentLength() const { return body_ ? body_->ContentLength() : std::nullopt; }
  std::optional<std::wstring> ContentEncoding() const { return body_ ? body_->ContentEncoding() : std::nullopt; }
  // The Retry-After header as seconds from now (net/retry_after.h); none when missing or invalid.
  std::optional<uint64_t> RetryAfterSeconds() const;

  void Close() { body_.reset(); }

 private:
  std::unique_ptr<ResponseBody> body_;
  uint32_t status_ = 0;
};

// One connection to the release server. Get may be called by several threads at once.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // One GET of the base path + target (already escaped). A non-zero start or a given end asks
  // for a byte range: bytes=start- or bytes=start-(end-1). Redirects are never followed.
  virtual HttpResponse Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end,
                           const CancelFlag& cancel, const std::atomic<bool>* stop) const = 0;

  // The whole body of "manifest.json" (status 200, at most 8,388,608 bytes), unchanged.
  // The cancellation flag is checked between blocks.
  std::string FetchReleaseList(const CancelFlag& cancel) const;

  // The whole body of "manifest.json.sig", fetched by the same rules: "The release list is not
  // signed." for any status but 200, "The release list signature is not valid." above 4,096 bytes.
  std::string FetchReleaseSignature(const CancelFlag& cancel) const;
};

}  // namespace vexa
