// Bodies are written as they arrive, so an answer whose body is encoded (gzip, br, ...) would be
// stored encoded: such an answer is refused before any of its body is read. Platform-free.
#pragma once

#include <string_view>

#include "net/layer.h"

namespace vexa {

class HttpResponse;

// True for no Content-Encoding header, an empty value or "identity" (letter case ignored).
bool IsIdentityEncoding(std::wstring_view value);

// Raises a TransferFault of kind EncodingRefused, "The download server sent <path> with
// Content-Encoding "<value>", which the launcher cannot use.", unless the answer is unencoded.
void CheckContentEncoding(const HttpResponse& response, std::string_view path);

}  // namespace vexa
