// What a BCrypt call's status says. For the platform files that call BCrypt (sha256_win.cpp,
// ecdsa_win.cpp) only: it needs <windows.h>.
#pragma once

#include <windows.h>

#include <bcrypt.h>

namespace vexa {

// BCrypt reports success and information as non-negative NTSTATUS values.
inline bool BCryptSucceeded(NTSTATUS status) { return status >= 0; }

}  // namespace vexa
