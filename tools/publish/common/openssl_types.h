// One owner for each OpenSSL object the tool holds, and OpenSSL's failures as engine errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "tools/publish/layer.h"

namespace vexa::publish {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const noexcept {
    Free(object);
  }
};

using PKey = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;
using Bio = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;
using BigNumber = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, OpenSslFree<ECDSA_SIG_free>>;

// Raises message + ": " + the reasons OpenSSL queued on this thread (the queue is emptied), or the
// message alone when it queued none.
[[noreturn]] void ThrowOpenSslError(std::string_view message);

// The reasons OpenSSL queued on this thread, joined by "; " (the queue is emptied).
std::string TakeOpenSslErrors();

// One queued error as text: its reason (the system's wording for a system error) and its detail.
std::string OpenSslErrorText(unsigned long error, const char* data, int flags);

}  // namespace vexa::publish
