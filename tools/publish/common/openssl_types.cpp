/*
 * Turns the errors OpenSSL queues on the calling thread into one line of text, either returned or
 * raised as an engine error. Draining the queue keeps old reasons out of the next message.
 */
#include "tools/publish/common/openssl_types.h"

#include <openssl/err.h>

#include "core/errors.h"
#include "tools/publish/common/posix_file.h"

namespace vexa::publish {

std::string OpenSslErrorText(unsigned long error, const char* data, int flags) {
  std::string text;
  // System errors carry an errno value as their reason, so the wording comes from the system.
  if (ERR_SYSTEM_ERROR(error)) {
    text = SystemErrorText(static_cast<int>(ERR_GET_REASON(error)));
  } else {
    const char* reason = ERR_reason_error_string(error);
    text = reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(error));
  }
  if ((flags & ERR_TXT_STRING) != 0 && data != nullptr && *data != '\0') text += std::string(" (") + data + ")";
  return text;
}

std::string TakeOpenSslErrors() {
  std::string text;
  const char* data = nullptr;
  int flags = 0;
  // Takes the oldest entry first; 0 means the queue is empty.
  while (const unsigned long error = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
    if (!text.empty()) text += "; ";
    text += OpenSslErrorText(error, data, flags);
  }
  return text;
}

void ThrowOpenSslError(std::string_view message) {
  const std::string reasons = TakeOpenSslErrors();
  ThrowError(reasons.empty() ? std::string(message) : std::string(message) + ": " + reasons);
}

}  // namespace vexa::publish
