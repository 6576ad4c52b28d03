#include "tools/publish/net/openssl_http.h"

#include <openssl/err.h>
#include <openssl/http.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

#include "core/constants.h"
#include "core/errors.h"
#include "core/text.h"
#include "net/request_rules.h"
#include "tools/publish/common/quoted_text.h"

namespace vexa::publish {
namespace {

// Connecting and receiving the response headers; then each block of the body.
constexpr int ConnectTimeoutSeconds = 30;
constexpr int ReadTimeoutSeconds = 30;

struct TlsConnection {
  SSL_CTX* context = nullptr;
  std::string host;
};

// OpenSSL's connect/disconnect hook: TLS with the server's name (SNI) and the name checked against
// the certificate.
BIO* UpdateTlsBio(BIO* bio, void* argument, int connect, int detail) {
  auto* tls = static_cast<TlsConnection*>(argument);
  if (connect != 0 && detail != 0) {
    BIO* secure = BIO_new_ssl(tls->context, /*client=*/1);
    if (secure == nullptr) return nullptr;
    SSL* ssl = nullptr;
    BIO_get_ssl(secure, &ssl);
    if (ssl == nullptr || SSL_set_tlsext_host_name(ssl, tls->host.c_str()) != 1 || SSL_set1_host(ssl, tls->host.c_str()) != 1) {
      BIO_free(secure);
      return nullptr;
    }
    return BIO_push(secure, bio);
  }
  if (connect == 0 && bio != nullptr && BIO_method_type(bio) == BIO_TYPE_SSL) {
    BIO_ssl_shutdown(bio);
    BIO* next = BIO_pop(bio);
    BIO_free(bio);
    return next;
  }
  return bio;
}

// Why OpenSSL's client did not return a body: an answer other than 200, which it queues as
// "code=404, reason=...", or a failure to connect, to agree on TLS or to read the answer.
struct ExchangeFailure {
  std::optional<uint32_t> status;
  std::string reasons;
};

ExchangeFailure TakeExchangeFailure() {
  ExchangeFailure failure;
  const char* data = nullptr;
  int flags = 0;
  for (unsigned long error = ERR_peek_error_data(&data, &flags); error != 0; error = ERR_peek_error_data(&data, &flags)) {
    const bool text = (flags & ERR_TXT_STRING) != 0 && data != nullptr;
    if (ERR_GET_LIB(error) == ERR_LIB_HTTP && text && std::string_view(data).starts_with("code=")) {
      failure.status = static_cast<uint32_t>(std::strtoul(data + 5, nullptr, 10));
    }
    // The queue's own last entry only names the server, which the message names already.
    if (!(text && std::string_view(data).starts_with("server="))) {
      if (!failure.reasons.empty()) failure.reasons += "; ";
      failure.reasons += OpenSslErrorText(error, data, flags);
    }
    ERR_get_error();
  }
  return failure;
}

// One attempt to connect, given up at the deadline. (OpenSSL's own connect retries a refused
// connection until its time-out, as if the server were still starting.)
Bio Connect(const std::string& host, const std::string& port, const std::string& server) {
  Bio connection(BIO_new(BIO_s_connect()));
  if (!connection || BIO_set_conn_hostname(connection.get(), host.c_str()) != 1 ||
      BIO_set_conn_port(connection.get(), port.c_str()) != 1) {
    ThrowOpenSslError("Unable to reach the release server " + server);
  }
  BIO_set_nbio(connection.get(), 1);
  const time_t deadline = time(nullptr) + ConnectTimeoutSeconds;
  for (;;) {
    if (BIO_do_connect(connection.get()) > 0) return connection;
    if (!BIO_should_retry(connection.get())) ThrowOpenSslError("Unable to reach the release server " + server);
    if (BIO_wait(connection.get(), deadline, 100) <= 0) {
      ThrowOpenSslError("Unable to reach the release server " + server + " within " + std::to_string(ConnectTimeoutSeconds) + " s");
    }
  }
}

struct RequestHeaders {
  STACK_OF(CONF_VALUE)* lines = nullptr;
  ~RequestHeaders() { sk_CONF_VALUE_pop_free(lines, X509V3_conf_free); }
};

// The header lines the launcher sends (no caching, no content encoding) and the tool's name.
void AddHeaders(RequestHeaders& headers, uint64_t start, std::optional<uint64_t> end) {
  std::string text = ToUtf8(RequestHeaderText(start, end)) + "User-Agent: vexa-publish/" + LauncherVersion + "\r\n";
  for (size_t begin = 0; begin < text.size();) {
    const size_t lineEnd = text.find("\r\n", begin);
    const std::string line = text.substr(begin, lineEnd - begin);
    const size_t colon = line.find(": ");
    if (X509V3_add_value(line.substr(0, colon).c_str(), line.substr(colon + 2).c_str(), &headers.lines) != 1) {
      ThrowOpenSslError("Unable to prepare a request");
    }
    begin = lineEnd + 2;
  }
}

// One request: the OpenSSL request context, the TLS details it refers to, and the body stream.
class OpenSslBody final : public ResponseBody {
 public:
  OpenSslBody(Bio connection, std::unique_ptr<TlsConnection> tls, OSSL_HTTP_REQ_CTX* request, BIO* body, std::string name)
      : connection_(std::move(connection)), tls_(std::move(tls)), request_(request), body_(body), name_(std::move(name)) {}
  ~OpenSslBody() override {
    if (body_ != nullptr) BIO_free(body_);
    OSSL_HTTP_close(request_, finished_ ? 1 : 0);
    ERR_clear_error();
  }

  size_t Read(void* buffer, size_t size) override {
    const int block = static_cast<int>(std::min<size_t>(size, 1 << 30));
    for (;;) {
      const int read = BIO_read(body_, buffer, block);
      if (read > 0) {
        received_ += static_cast<uint64_t>(read);
        return static_cast<size_t>(read);
      }
      if (!BIO_should_retry(body_)) {
        const std::string reasons = TakeOpenSslErrors();
        if (!reasons.empty()) ThrowError("The release server's answer for " + Quoted(name_) + " broke off: " + reasons);
        // The connection ends the body: it must have brought all that the answer announced.
        const std::optional<uint64_t> declared = ContentLength();
        if (declared && *declared != received_) {
          ThrowError("The release server's answer for " + Quoted(name_) + " broke off after " + std::to_string(received_) + " of " +
                     std::to_string(*declared) + " bytes.");
        }
        finished_ = true;
        return 0;
      }
      if (BIO_wait(body_, time(nullptr) + ReadTimeoutSeconds, 100) <= 0) {
        ThrowError("The release server stopped sending " + Quoted(name_) + ".");
      }
    }
  }
  std::optional<std::wstring> ContentRange() const override { return std::nullopt; }
  std::optional<uint64_t> ContentLength() const override {
    const size_t length = OSSL_HTTP_REQ_CTX_get_resp_len(request_);
    // OpenSSL reports 0 both for no Content-Length and for an empty body.
    if (length == 0) return std::nullopt;
    return length;
  }

 private:
  Bio connection_;  // closed last: the request context does not own a connection it was given
  std::unique_ptr<TlsConnection> tls_;
  OSSL_HTTP_REQ_CTX* request_;
  BIO* body_;
  std::string name_;
  uint64_t received_ = 0;
  bool finished_ = false;
};

}  // namespace

OpenSslHttp::OpenSslHttp(std::string_view baseUrl, const TlsSettings& tls) {
  const std::string url(baseUrl);
  int secure = 0;
  char* host = nullptr;
  char* port = nullptr;
  char* path = nullptr;
  char* query = nullptr;
  char* fragment = nullptr;
  const bool parsed = OSSL_HTTP_parse_url(url.c_str(), &secure, nullptr, &host, &port, nullptr, &path, &query, &fragment) == 1;
  const bool plain = parsed && (query == nullptr || *query == '\0') && (fragment == nullptr || *fragment == '\0');
  if (parsed) {
    host_ = host;
    port_ = port;
    basePath_ = path;
  }
  for (char* part : {host, port, path, query, fragment}) OPENSSL_free(part);
  ERR_clear_error();
  if (!parsed || !plain || !(url.starts_with("http://") || url.starts_with("https://"))) {
    ThrowError("Not a release base URL: " + url + " (for example https://cdn.example.com/vexa/).");
  }
  secure_ = secure != 0;
  CheckTransportRules(BaseUrlParts{secure_, ToWide(host_), ToWide(basePath_)});

  if (secure_) {
    tls_.reset(SSL_CTX_new(TLS_client_method()));
    if (!tls_ || SSL_CTX_set_min_proto_version(tls_.get(), TLS1_2_VERSION) != 1) ThrowOpenSslError("Unable to set up TLS");
    const bool trusted = tls.caFile.empty() ? SSL_CTX_set_default_verify_paths(tls_.get()) == 1
                                            : SSL_CTX_load_verify_locations(tls_.get(), tls.caFile.c_str(), nullptr) == 1;
    if (!trusted) ThrowOpenSslError("Unable to load the trusted certificates");
    SSL_CTX_set_verify(tls_.get(), SSL_VERIFY_PEER, nullptr);
    // The body's length is checked against Content-Length and the release list; a server that
    // closes without the TLS farewell is not an error of its own.
    SSL_CTX_set_options(tls_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  }
}

std::string OpenSslHttp::Describe() const {
  return std::string(secure_ ? "https://" : "http://") + host_ + ":" + port_ + basePath_;
}

HttpResponse OpenSslHttp::Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end,
                              const CancelFlag& cancel, const std::atomic<bool>* stop) const {
  CheckCancelled(cancel, stop);
  ERR_clear_error();
  const std::string name = ToUtf8(target);
  const std::string path = basePath_ + name;
  auto tls = std::make_unique<TlsConnection>(TlsConnection{tls_.get(), host_});
  Bio connection = Connect(host_, port_, Describe());
  OSSL_HTTP_REQ_CTX* request = OSSL_HTTP_open(host_.c_str(), port_.c_str(), nullptr, nullptr, secure_ ? 1 : 0,
                                              connection.get(), nullptr, secure_ ? UpdateTlsBio : nullptr, tls.get(), 0,
                                              ConnectTimeoutSeconds);
  if (request == nullptr) ThrowOpenSslError("Unable to reach the release server " + Describe());

  RequestHeaders headers;
  char* redirect = nullptr;
  BIO* body = nullptr;
  try {
    AddHeaders(headers, start, end);
    if (OSSL_HTTP_set1_request(request, path.c_str(), headers.lines, nullptr, nullptr, nullptr, 0, 0, -1, 0) != 1) {
      ThrowOpenSslError("Unable to prepare a request");
    }
  } catch (...) {
    OSSL_HTTP_close(request, 0);
    throw;
  }
  body = OSSL_HTTP_exchange(request, &redirect);
  if (body != nullptr) {
    return HttpResponse(std::make_unique<OpenSslBody>(std::move(connection), std::move(tls), request, body, name), 200);
  }

  const bool redirected = redirect != nullptr;
  std::string redirection;
  if (redirected) {
    redirection = "The release server answered " + Quoted(path) + " with a redirect to " + Quoted(redirect) +
                  "; launchers never follow redirects, so serve the release at its own address.";
    OPENSSL_free(redirect);
  }
  const ExchangeFailure failure = TakeExchangeFailure();
  OSSL_HTTP_close(request, 0);
  ERR_clear_error();
  if (redirected) ThrowError(redirection);
  if (failure.status) return HttpResponse(nullptr, *failure.status);
  ThrowError("Unable to reach the release server " + Describe() +
             (failure.reasons.empty() ? "." : ": " + failure.reasons));
}

}  // namespace vexa::publish
