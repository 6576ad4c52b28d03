// Text rules of the transport: which release base URLs are allowed, the request header lines and
// the Content-Range value a byte range must be answered with. Pure functions; no platform calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/layer.h"

namespace vexa {

// The parts of a split release base URL that the transport rules look at.
struct BaseUrlParts {
  bool secure = false;  // scheme is HTTPS (otherwise HTTP)
  std::wstring host;
  std::wstring path;
};

// Raises "The download source must be HTTPS." unless the URL is HTTPS, or plain HTTP to exactly
// the host "127.0.0.1", and its path is non-empty and ends in "/".
void CheckTransportRules(const BaseUrlParts& url);

// The extra request header lines, each ended by CR LF: the two fixed headers and, when start is
// not 0 or an end is given, "Range: bytes=start-" or "Range: bytes=start-(end-1)".
std::wstring RequestHeaderText(uint64_t start, std::optional<uint64_t> end);

// "bytes start-(end-1)/size": the Content-Range value expected for the range [start, end).
std::string ExpectedContentRange(uint64_t start, uint64_t end, uint64_t size);

// A plain decimal number of at most 19 digits (a header value, a size in an answer); none otherwise.
std::optional<uint64_t> ParseDecimal(std::wstring_view text);
std::optional<uint64_t> ParseDecimal(std::string_view text);

// A header value without the spaces and tabs around it.
std::wstring_view TrimHeaderValue(std::wstring_view value);

// Equality that ignores the letter case of ASCII letters only.
bool EqualsIgnoringAsciiCase(std::wstring_view actual, std::string_view expected);

}  // namespace vexa
