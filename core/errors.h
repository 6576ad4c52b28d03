// The one engine error and the functions that build its messages.
//
// Every engine failure is a std::runtime_error carrying a UTF-8 message. Standard file-system
// errors and JSON library exceptions travel up unchanged; DescribeError turns any of them into
// the text shown to the user.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/types.h"

namespace vexa {

inline constexpr char PausedMessage[] = "Paused. Your downloads will continue when you retry.";
inline constexpr char StoppedMessage[] = "Another download in this update stopped.";

[[noreturn]] void ThrowError(const std::string& message);

// What went wrong with a transfer, for code that decides what to do next (retry or give up).
enum class FaultKind {
  Connect,          // the server could not be reached (no connection, name not resolved)
  Interrupted,      // the connection was reset or closed before the body was complete
  TimedOut,         // no answer, or too little of one, in time
  HttpStatus,       // an answer with a status the request cannot use
  EncodingRefused,  // a body with a Content-Encoding the launcher cannot write
  DigestMismatch,   // the downloaded file failed its SHA-256 check
  Network,          // any other failure of the connection (TLS, proxy, ...)
};

// A transfer failure carried as a value: its kind, and for HttpStatus the status and the delay
// the server asked for (Retry-After, in seconds). The message is the user's text, unchanged.
class TransferFault : public std::runtime_error {
 public:
  TransferFault(FaultKind kind, const std::string& message, uint32_t status = 0,
                std::optional<uint64_t> retryAfterSeconds = std::nullopt)
      : std::runtime_error(message), kind_(kind), status_(status), retryAfterSeconds_(retryAfterSeconds) {}

  FaultKind kind() const { return kind_; }
  uint32_t status() const { return status_; }
  std::optional<uint64_t> retryAfterSeconds() const { return retryAfterSeconds_; }

 private:
  FaultKind kind_;
  uint32_t status_;
  std::optional<uint64_t> retryAfterSeconds_;
};

// Raises a TransferFault of that kind with message + " (Windows error " + number + ").".
[[noreturn]] void ThrowTransferFaultCode(FaultKind kind, const std::string& message, uint32_t error);

// Reads the calling thread's last Windows error at once and raises
// message + " (Windows error " + number + ").". The message has no final full stop.
[[noreturn]] void ThrowWindowsError(std::string_view message);

// The same with an error number the caller already holds.
[[noreturn]] void ThrowWindowsErrorCode(const std::string& message, uint32_t error);

// "The game download server returned HTTP " + status + " for " + name + "." as a TransferFault
// of kind HttpStatus, with the delay the answer asked for when it gave one.
[[noreturn]] void ThrowHttpStatusError(uint32_t status, std::string_view name,
                                       std::optional<uint64_t> retryAfterSeconds = std::nullopt);

// Raises the pause message when cancel is set, else the stop message when stop is given and set.
void CheckCancelled(const CancelFlag& cancel, const std::atomic<bool>* stop = nullptr);

// The only mapping from a caught exception to user text.
std::wstring DescribeError(const std::exception& error);

}  // namespace vexa
