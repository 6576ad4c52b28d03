// One owner for each OpenSSL object the tool holds, and OpenSSL's failures as engine errors.
#pragma once

#include <string>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "tools/publish/layer.h"
#include "tools/publish/common/c_owner.h"

namespace vexa::publish {

using PKey = COwner<EVP_PKEY, EVP_PKEY_free>;
using PKeyContext = COwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DigestContext = COwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using Bio = COwner<BIO, BIO_free_all>;
using BigNumber = COwner<BIGNUM, BN_free>;
using EcdsaSig = COwner<ECDSA_SIG, ECDSA_SIG_free>;

// Raises message + ": " + the reasons OpenSSL queued on this thread (the queue is emptied), or the
// message alone when it queued none.
[[noreturn]] void ThrowOpenSslError(std::string_view message);

// The reasons OpenSSL queued on this thread, joined by "; " (the queue is emptied).
std::string TakeOpenSslErrors();

// One queued error as text: its reason (the system's wording for a system error) and its detail.
std::string OpenSslErrorText(unsigned long error, const char* data, int flags);

}  // namespace vexa::publish
