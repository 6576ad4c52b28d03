// Http on WinHTTP, used synchronously: construction from the release base URL and one GET.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "net/http.h"
#include "net/request_rules.h"
#include "net/transport_fault.h"
#include "net/winhttp_body.h"

namespace vexa {
namespace {

// The port stands apart from the parts because CheckTransportRules does not look at it; only
// OpenConnection needs it.
struct SplitUrl {
  BaseUrlParts parts;
  INTERNET_PORT port = 0;
};

// Splits without decoding escapes. A URL that cannot be split, has another scheme, no host name,
// a user name, a password, a query or a fragment is refused.
SplitUrl SplitBaseUrl(std::wstring_view url) {
  constexpr char InvalidUrlMessage[] = "Invalid download server URL.";
  const std::wstring text(url);  // WinHttpCrackUrl wants a terminated string
  URL_COMPONENTS components{};
  components.dwStructSize = sizeof(components);
  // A length of -1 with a null pointer asks WinHttpCrackUrl to point into the given string instead
  // of copying. The pieces are therefore not terminated, must be read with their lengths, and stay
  // valid only as long as text does.
  components.dwSchemeLength = static_cast<DWORD>(-1);
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUserNameLength = static_cast<DWORD>(-1);
  components.dwPasswordLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (text.empty() || !WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &components)) {
    ThrowError(InvalidUrlMessage);
  }
  if (components.nScheme != INTERNET_SCHEME_HTTP && components.nScheme != INTERNET_SCHEME_HTTPS) {
    ThrowError(InvalidUrlMessage);
  }
  if (components.dwUserNameLength > 0 || components.dwPasswordLength > 0 || components.dwExtraInfoLength > 0) {
    ThrowError(InvalidUrlMessage);
  }
  SplitUrl split;
  if (components.lpszUrlPath != nullptr) split.parts.path.assign(components.lpszUrlPath, components.dwUrlPathLength);
  // Some WinHTTP versions leave a fragment in the path instead of the extra information.
  if (split.parts.path.find_first_of(L"?#") != std::wstring::npos) ThrowError(InvalidUrlMessage);
  split.parts.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
  if (components.lpszHostName != nullptr) split.parts.host.assign(components.lpszHostName, components.dwHostNameLength);
  if (split.parts.host.empty()) ThrowError(InvalidUrlMessage);
  // This is the port written in the URL or, when there is none, the default of the scheme: 80 for
  // HTTP, 443 for HTTPS.
  split.port = components.nPort;
  return split;
}

InternetHandle OpenSession(bool secure) {
  // Plain HTTP gets past CheckTransportRules only for the loopback host, which has to be reached
  // directly, so the system's proxy settings apply to HTTPS alone.
  const DWORD access = secure ? WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
  const std::wstring userAgent = HttpUserAgent();
  InternetHandle session(WinHttpOpen(userAgent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) ThrowWindowsError("Unable to initialize the connection");
  // Set on the session before anything is opened from it, because connections and requests take
  // over the session's timeouts when they are created.
  if (!WinHttpSetTimeouts(session.get(), ResolveTimeoutMs, ConnectTimeoutMs, SendTimeoutMs, ReceiveTimeoutMs)) {
    ThrowWindowsError("Unable to initialize the connection");
  }
  DWORD connections = ConnectionsPerServer;
  // Threads calling Get on one Http object share this session, so together they use at most four
  // connections to the server.
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof(connections))) {
    ThrowWindowsError("Unable to initialize download connections");
  }
  return session;
}

InternetHandle OpenConnection(const InternetHandle& session, const std::wstring& host, INTERNET_PORT port) {
  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), port, 0));
  if (!connection) ThrowWindowsError("Unable to connect to the game download server");
  return connection;
}

// A GET for the path as built (no escaping added), TLS when secure, redirects never followed.
InternetHandle OpenGetRequest(const InternetHandle& connection, const std::wstring& path, bool secure) {
  const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | (secure ? WINHTTP_FLAG_SECURE : 0);
  InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) ThrowWindowsError("Unable to prepare the game download");
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  // Has to be set before the request is sent. A 302 then reaches the caller as an ordinary status
  // instead of leading to another host that CheckTransportRules never saw.
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy))) {
    ThrowWindowsError("Unable to prepare the game download");
  }
  return request;
}

// Returns once the response headers are in; the body is still unread. If sending fails, receiving
// is not tried, so the last error belongs to the call that failed.
void SendAndReceive(const InternetHandle& request, const std::wstring& headers) {
  if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    // Saved at once, because a later call could overwrite the thread's last error, and both the
    // fault kind and the message need the same code.
    const DWORD error = GetLastError();
    ThrowTransferFaultCode(TransportFaultKind(error), "Unable to reach the game download server", error);
  }
}

uint32_t QueryStatus(const InternetHandle& request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  // The number flag makes WinHTTP convert the status text, so "206" arrives as the integer 206 and
  // the buffer must be exactly a DWORD.
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    ThrowWindowsError("Unable to read the download server response");
  }
  return status;
}

}  // namespace

std::wstring HttpUserAgent() { return std::wstring(L"VEXA Launcher/") + LauncherVersionW; }

// The URL is split and checked before any handle is opened, so a refused one never creates a
// session. If a later step throws, the members already set are destroyed and close their handles.
Http::Http(std::wstring_view baseUrl) {
  SplitUrl url = SplitBaseUrl(baseUrl);
  // Copied rather than moved, because CheckTransportRules still reads the path and host from
  // url.parts.
  basePath_ = url.parts.path;
  secure_ = url.parts.secure;
  CheckTransportRules(url.parts);
  session_ = OpenSession(secure_);
  connection_ = OpenConnection(session_, url.parts.host, url.port);
}

// The connection is closed before the session it belongs to.
Http::~Http() { connection_.reset(); }

// The old connection is closed first, since assigning session_ closes the session it belongs to. A
// defaulted assignment would go in declaration order and close the session first.
Http& Http::operator=(Http&& other) noexcept {
  if (this != &other) {
    connection_.reset();
    session_ = std::move(other.session_);
    connection_ = std::move(other.connection_);
    basePath_ = std::move(other.basePath_);
    secure_ = other.secure_;
    floor_ = other.floor_;
  }
  return *this;
}

// The request handle is local to the call, so parallel calls share only the connection and
// settings. A status such as 404 is returned, not raised; judging it is left to the caller.
HttpResponse Http::Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end,
                       const CancelFlag& cancel, const std::atomic<bool>* stop) const {
  CheckCancelled(cancel, stop);
  // Plain joining works because the base path is known to end in "/": "/game/" and "manifest.json"
  // give "/game/manifest.json".
  const std::wstring path = basePath_ + std::wstring(target);
  InternetHandle request = OpenGetRequest(connection_, path, secure_);
  SendAndReceive(request, RequestHeaderText(start, end));
  const uint32_t status = QueryStatus(request);
  // The body takes over the request handle, so the status has to be queried before this move.
  return HttpResponse(std::make_unique<WinHttpBody>(std::move(request), floor_), status);
}

}  // namespace vexa
