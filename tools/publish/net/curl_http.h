// The launcher's HttpClient seam on libcurl, so that the tool reads a release from its base URL
// with the launcher's own fetch code (FetchReleaseList, FetchReleaseSignature): GET requests
// below a base URL under the launcher's transport rules (HTTPS, or plain HTTP to 127.0.0.1 only),
// certificates checked against the system's trusted roots (or a given file) and the host name,
// redirects never followed, the system's proxy settings for HTTPS. Connections are kept and
// reused between requests; several threads may fetch at once, each on a connection of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "tools/publish/net/curl_lane.h"
#include "tools/publish/net/server_address.h"

namespace vexa::publish {

class CurlHttp final : public HttpClient {
 public:
  // Raises as ParseBaseUrl does.
  CurlHttp(std::string_view baseUrl, const TlsSettings& tls);

  // Every answer comes back with its status and its body; a redirect raises (launchers never
  // follow one), and so does a server that cannot be reached or a certificate that is refused.
  HttpResponse Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end, const CancelFlag& cancel,
                   const std::atomic<bool>* stop) const override;

  // scheme://host:port + base path, for messages.
  std::string Describe() const { return server_.Describe(); }

 private:
  ServerAddress server_;
  TlsSettings tls_;
  std::shared_ptr<LanePool> lanes_ = std::make_shared<LanePool>();
};

}  // namespace vexa::publish
