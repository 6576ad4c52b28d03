/*
 * Splits a release base URL with libcurl's URL parser and turns it into a ServerAddress, or
 * raises. The text passes two gates in order: the shape checks here, then CheckTransportRules,
 * which is given the scheme's security, the host and the path. Each part is copied out of
 * libcurl's memory, so the result outlives the parse handle.
 */
#include "tools/publish/net/server_address.h"

#include <optional>

#include "core/errors.h"
#include "core/text.h"
#include "net/request_rules.h"
#include "tools/publish/net/curl_handles.h"

namespace vexa::publish {
namespace {

// One part of a parsed URL; none when the URL has no such part.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // The text is libcurl's allocation and must go back through curl_free, hence the copy before it
  // is released.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

[[noreturn]] void ThrowNotABaseUrl(std::string_view url) {
  ThrowError("Not a release base URL: " + std::string(url) + " (for example https://cdn.example.com/vexa/).");
}

}  // namespace

std::string ServerAddress::Origin() const { return std::string(secure ? "https://" : "http://") + host + ":" + port; }

ServerAddress ParseBaseUrl(std::string_view url) {
  EnsureCurlReady();
  const CurlUrl parsed(curl_url());
  if (!parsed) ThrowError("Unable to set up libcurl: no URL handle.");
  const std::string text(url);
  if (!(text.starts_with("http://") || text.starts_with("https://")) ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    ThrowNotABaseUrl(url);
  }
  const std::optional<std::string> scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = UrlPart(parsed.get(), CURLUPART_HOST);
  const std::optional<std::string> port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const std::optional<std::string> path = UrlPart(parsed.get(), CURLUPART_PATH);
  const bool extra = UrlPart(parsed.get(), CURLUPART_USER) || UrlPart(parsed.get(), CURLUPART_PASSWORD) ||
                     UrlPart(parsed.get(), CURLUPART_QUERY) || UrlPart(parsed.get(), CURLUPART_FRAGMENT) ||
                     text.find_first_of("?#") != std::string::npos;
  if (!scheme || !host || host->empty() || !port || !path || extra) ThrowNotABaseUrl(url);

  ServerAddress address{*scheme == "https", *host, *port, *path};
  CheckTransportRules(BaseUrlParts{address.secure, ToWide(address.host), ToWide(address.path)});
  return address;
}

}  // namespace vexa::publish
