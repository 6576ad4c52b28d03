// The one engine error and the functions that build its messages.
//
// Every engine failure is a std::runtime_error carrying a UTF-8 message. Standard file-system
// errors and JSON library exceptions travel up unchanged; DescribeError turns any of them into
// the text shown to the user.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "core/types.h"

namespace vexa {

inline constexpr char PausedMessage[] = "Paused. Your downloads will continue when you retry.";
inline constexpr char StoppedMessage[] = "Another download in this update stopped.";

[[noreturn]] void ThrowError(const std::string& message);

// Reads the calling thread's last Windows error at once and raises
// message + " (Windows error " + number + ").". The message has no final full stop.
[[noreturn]] void ThrowWindowsError(std::string_view message);

// The same with an error number the caller already holds.
[[noreturn]] void ThrowWindowsErrorCode(const std::string& message, uint32_t error);

// "The game download server returned HTTP " + status + " for " + name + "."
[[noreturn]] void ThrowHttpStatusError(uint32_t status, std::string_view name);

// Raises the pause message when cancel is set, else the stop message when stop is given and set.
void CheckCancelled(const CancelFlag& cancel, const std::atomic<bool>* stop = nullptr);

// The only mapping from a caught exception to user text.
std::wstring DescribeError(const std::exception& error);

}  // namespace vexa
