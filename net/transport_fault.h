// Which kind of transfer fault a WinHTTP error number stands for. Platform-free.
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "net/layer.h"

namespace vexa {

inline constexpr uint32_t TimeoutErrorCode = 12002;            // ERROR_WINHTTP_TIMEOUT
inline constexpr uint32_t NameNotResolvedErrorCode = 12007;    // ERROR_WINHTTP_NAME_NOT_RESOLVED
inline constexpr uint32_t CannotConnectErrorCode = 12029;      // ERROR_WINHTTP_CANNOT_CONNECT
inline constexpr uint32_t InvalidServerResponseCode = 12152;   // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
// Some WinHTTP implementations (Wine's) pass the socket's own error on.
inline constexpr uint32_t SocketResetCode = 10054;             // WSAECONNRESET
inline constexpr uint32_t SocketTimeoutCode = 10060;           // WSAETIMEDOUT
inline constexpr uint32_t SocketRefusedCode = 10061;           // WSAECONNREFUSED

// TimedOut for a time-out; Connect when no connection could be made; Interrupted when an open
// connection ended (reset, closed before or during the answer); Network for anything else.
FaultKind TransportFaultKind(uint32_t windowsError);

}  // namespace vexa
