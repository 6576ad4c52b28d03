/*
 * Sorts WinHTTP and socket error numbers into fault kinds with one switch, so a refused connection
 * gives Connect whichever of the two reports it.
 */
#include "net/transport_fault.h"

#include "net/http_client.h"

namespace vexa {

FaultKind TransportFaultKind(uint32_t windowsError) {
  switch (windowsError) {
    case TimeoutErrorCode:
    case SocketTimeoutCode:
      return FaultKind::TimedOut;
    case NameNotResolvedErrorCode:
    case CannotConnectErrorCode:
    case SocketRefusedCode:
      return FaultKind::Connect;
    case ConnectionErrorCode:
    case InvalidServerResponseCode:
    case SocketResetCode:
      return FaultKind::Interrupted;
    // Unlisted numbers, 0 included, end up here.
    default:
      return FaultKind::Network;
  }
}

}  // namespace vexa
