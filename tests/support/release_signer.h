// Signs release lists for tests the way a studio does: an ECDSA P-256 key made afresh on the
// platform's provider, and a signature over the SHA-256 of the list's exact bytes, written as the
// DER ECDSA-Sig-Value that signing tools write.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/release_keys.h"

namespace vexa::test {

class ReleaseSigner {
 public:
  // A new key pair; raises std::runtime_error when the provider cannot make one.
  ReleaseSigner();

  // The public key, as a launcher is built with it.
  const ReleaseKey& key() const { return key_; }

  // A DER signature of text.
  std::string Sign(std::string_view text) const;

  // A DER signature of text whose r (or s) is shorter than 32 bytes, as about 1 signature in 256
  // comes out for each: signs again until one does.
  enum class ShortNumber { R, S };
  std::string SignShort(std::string_view text, ShortNumber which) const;

 private:
  struct CloseProvider {
    void operator()(void* provider) const;
  };
  struct DestroyKey {
    void operator()(void* key) const;
  };
  std::unique_ptr<void, CloseProvider> provider_;
  std::unique_ptr<void, DestroyKey> keyPair_;  // destroyed before its provider
  ReleaseKey key_;
};

}  // namespace vexa::test
