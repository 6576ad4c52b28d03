/*
 * Covers the response calls that must work without a body, as after Close: reading raises an
 * interruption, while the Retry-After wait is simply none.
 */
#include <chrono>

#include "core/errors.h"
#include "net/http_client.h"
#include "net/retry_after.h"

namespace vexa {
namespace {

constexpr uint32_t InvalidHandleError = 6;

}  // namespace

size_t HttpResponse::Read(void* buffer, size_t size) {
  if (!body_) ThrowTransferFaultCode(FaultKind::Interrupted, "The download was interrupted", InvalidHandleError);
  return body_->Read(buffer, size);
}

std::optional<uint64_t> HttpResponse::RetryAfterSeconds() const {
  const std::optional<std::wstring> value = body_ ? body_->RetryAfter() : std::nullopt;
  if (!value) return std::nullopt;
  // Qualified, since the plain name would find this member, which takes no arguments.
  return vexa::RetryAfterSeconds(*value, std::chrono::system_clock::now());
}

}  // namespace vexa
