// Reading the headers and body of one WinHTTP response.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "core/errors.h"
#include "net/request_rules.h"
#include "net/transport_fault.h"
#include "net/winhttp_body.h"

namespace vexa {

namespace {

[[noreturn]] void ThrowReadFailure(DWORD error) {
  ThrowTransferFaultCode(TransportFaultKind(error) == FaultKind::TimedOut ? FaultKind::TimedOut : FaultKind::Interrupted,
                         "The download was interrupted", error);
}

// How long one read with a speed floor gathers blocks before it hands them over.
constexpr auto GatherTime = std::chrono::milliseconds(200);

}  // namespace

size_t WinHttpBody::Read(void* buffer, size_t size) {
  if (!floor_.enabled()) {
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
    DWORD read = 0;
    if (!WinHttpReadData(request_.get(), buffer, wanted, &read)) ThrowReadFailure(GetLastError());
    return read;
  }
  // With a floor, only what has arrived is read each time (a read of more may wait for all of it,
  // however slowly it comes), and the floor is checked after every block.
  const auto start = SpeedFloor::Clock::now();
  size_t total = 0;
  while (total < size) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_.get(), &available)) ThrowReadFailure(GetLastError());
    if (available == 0) break;  // the body is complete
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>({size - total, available, MAXDWORD}));
    DWORD read = 0;
    if (!WinHttpReadData(request_.get(), static_cast<std::byte*>(buffer) + total, wanted, &read)) {
      ThrowReadFailure(GetLastError());
    }
    if (read == 0) break;
    total += read;
    const auto now = SpeedFloor::Clock::now();
    if (!floor_.Feed(now, read)) {
      ThrowTransferFaultCode(FaultKind::TimedOut, "The download was interrupted", TimeoutErrorCode);
    }
    if (now - start >= GatherTime) break;
  }
  return total;
}

namespace {

// A header's whole value; none when the answer has no such header.
std::optional<std::wstring> HeaderValue(const InternetHandle& request, DWORD query) {
  DWORD size = 0;
  if (!WinHttpQueryHeaders(request.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                           WINHTTP_NO_HEADER_INDEX) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

}  // namespace

std::optional<std::wstring> WinHttpBody::ContentEncoding() const {
  return HeaderValue(request_, WINHTTP_QUERY_CONTENT_ENCODING);
}

std::optional<std::wstring> WinHttpBody::RetryAfter() const { return HeaderValue(request_, WINHTTP_QUERY_RETRY_AFTER); }

std::optional<std::wstring> WinHttpBody::ContentRange() const {
  // 256 bytes: 127 characters and the terminator. A longer value does not fit and counts as wrong.
  wchar_t value[128] = {};
  DWORD size = sizeof(value);
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  return std::wstring(value, std::min<size_t>(size / sizeof(wchar_t), 127));
}

std::optional<uint64_t> WinHttpBody::ContentLength() const {
  wchar_t value[32] = {};
  DWORD size = sizeof(value);
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  return ParseDecimal(std::wstring_view(value, size / sizeof(wchar_t)));
}

}  // namespace vexa
