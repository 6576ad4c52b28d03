// The Retry-After header of an answer as a delay in seconds. Platform-free.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "net/layer.h"

namespace vexa {

// Seconds to wait: the value's delay-seconds ("120"), or the time from now until its HTTP date
// ("Wed, 21 Oct 2026 07:28:00 GMT"; 0 when that has passed). None for anything else.
std::optional<uint64_t> RetryAfterSeconds(std::wstring_view value, std::chrono::system_clock::time_point now);

}  // namespace vexa
