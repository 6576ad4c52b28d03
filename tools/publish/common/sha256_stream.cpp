/*
 * Takes one OpenSSL digest context through start, data and finish, raising an error when a step
 * fails. The constructor starts the digest, and FinishBytes starts it again once the result is
 * out, so one object can hash several inputs in turn. Finish goes through FinishBytes and so
 * resets the stream too.
 */
#include "tools/publish/common/sha256_stream.h"

#include <array>
#include <cstdint>

#include "core/digest_text.h"
#include "core/errors.h"

namespace vexa::publish {

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    ThrowError("Unable to initialize SHA-256.");
  }
}

void Sha256Stream::Update(const void* data, size_t size) {
  if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) ThrowError("SHA-256 verification failed.");
}

std::string Sha256Stream::Finish() { return DigestText(FinishBytes()); }

std::array<uint8_t, 32> Sha256Stream::FinishBytes() {
  std::array<uint8_t, DigestBytes> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size() ||
      EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    ThrowError("SHA-256 verification failed.");
  }
  return digest;
}

std::string Sha256Text(std::string_view bytes) {
  Sha256Stream stream;
  stream.Update(bytes.data(), bytes.size());
  return stream.Finish();
}

}  // namespace vexa::publish
