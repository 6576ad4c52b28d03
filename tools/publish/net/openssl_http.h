// The launcher's HttpClient seam on OpenSSL's own HTTP client: a release base URL under the
// launcher's transport rules (HTTPS, or plain HTTP to 127.0.0.1 only), GET requests that never
// follow redirects, certificates checked against the system's trusted roots (or a given file)
// and the host name. One connection per request, so several threads may fetch at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "tools/publish/common/openssl_types.h"

namespace vexa::publish {

struct TlsSettings {
  std::filesystem::path caFile;  // PEM certificates to trust; empty: the system's trusted roots
};

class OpenSslHttp final : public HttpClient {
 public:
  // Raises "The download source must be HTTPS." as the launcher does, and a plainer message for a
  // URL that is not a base URL at all.
  OpenSslHttp(std::string_view baseUrl, const TlsSettings& tls);

  // A non-200 answer is returned with its status and no body; a redirect raises (launchers never
  // follow one), and so does a server that cannot be reached or a certificate that is refused.
  HttpResponse Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end, const CancelFlag& cancel,
                   const std::atomic<bool>* stop) const override;

  // scheme://host:port + base path, for messages.
  std::string Describe() const;

 private:
  bool secure_ = false;
  std::string host_;
  std::string port_;
  std::string basePath_;
  SslContext tls_;
};

}  // namespace vexa::publish
