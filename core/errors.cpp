/*
 * Builds the engine's error messages and throws them, then converts caught exceptions to wide text
 * for display. Throwers finish the sentence themselves, number and full stop included, because
 * DescribeError passes ordinary messages on as they are. Only file-system and JSON exceptions get
 * replacement wording there.
 */
#include "core/errors.h"

#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace vexa {

void ThrowError(const std::string& message) { throw std::runtime_error(message); }

void ThrowWindowsErrorCode(const std::string& message, uint32_t error) {
  // With "Unable to finish writing a file" and 39 the text becomes "Unable to finish writing a
  // file (Windows error 39)."
  throw std::runtime_error(message + " (Windows error " + std::to_string(error) + ").");
}

void ThrowTransferFaultCode(FaultKind kind, const std::string& message, uint32_t error) {
  throw TransferFault(kind, message + " (Windows error " + std::to_string(error) + ").");
}

void ThrowHttpStatusError(uint32_t status, std::string_view name, std::optional<uint64_t> retryAfterSeconds) {
  std::string message = "The game download server returned HTTP ";
  message += std::to_string(status);
  message += " for ";
  message += name;
  message += '.';
  throw TransferFault(FaultKind::HttpStatus, message, status, retryAfterSeconds);
}

void CheckCancelled(const CancelFlag& cancel, const std::atomic<bool>* stop) {
  if (cancel.load()) ThrowError(PausedMessage);
  if (stop != nullptr && stop->load()) ThrowError(StoppedMessage);
}

std::wstring DescribeError(const std::exception& error) {
  // The library's own what() text is technical, so just the error number is kept.
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    const int32_t code = static_cast<int32_t>(fs->code().value());
    return L"Windows could not access a game file (error " + std::to_wstring(code) +
           L"). Check permissions and free space.";
  }
  if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr) {
    return L"The release list or local installation record is invalid.";
  }
  // A TransferFault also ends here, so its kind and status are not shown separately.
  return ToWide(error.what());
}

}  // namespace vexa
