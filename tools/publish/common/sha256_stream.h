// SHA-256 on OpenSSL's libcrypto, finished into the launcher's digest text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/publish/common/openssl_types.h"

namespace vexa::publish {

class Sha256Stream {
 public:
  Sha256Stream();  // raises "Unable to initialize SHA-256."

  void Update(const void* data, size_t size);  // raises "SHA-256 verification failed."
  // The 64-character lower-case digest text; the stream starts again from no data.
  std::string Finish();
  // The same digest as its 32 bytes.
  std::array<uint8_t, 32> FinishBytes();

 private:
  DigestContext context_;
};

// The digest text of bytes held in memory.
std::string Sha256Text(std::string_view bytes);

}  // namespace vexa::publish
