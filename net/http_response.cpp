#include "core/errors.h"
#include "net/http_client.h"

namespace vexa {
namespace {

constexpr uint32_t InvalidHandleError = 6;

}  // namespace

size_t HttpResponse::Read(void* buffer, size_t size) {
  if (!body_) ThrowWindowsErrorCode("The download was interrupted", InvalidHandleError);
  return body_->Read(buffer, size);
}

}  // namespace vexa
