// A server the tool talks to, under the launcher's transport rules: HTTPS, or plain HTTP to
// 127.0.0.1 only (for tests), and what a TLS connection trusts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/publish/layer.h"

namespace vexa::publish {

struct TlsSettings {
  std::filesystem::path caFile;  // PEM certificates to trust; empty: the system's trusted roots
};

struct ServerAddress {
  bool secure = false;
  std::string host;
  std::string port;  // always given: the scheme's own when the URL names none
  std::string path;  // ends in "/"

  // "https://host:port", the part every request URL starts with.
  std::string Origin() const;
  // Origin() + path, for messages.
  std::string Describe() const { return Origin() + path; }
};

// A base URL, split and checked: "Not a release base URL: <url> (for example
// https://cdn.example.com/vexa/)." for one that is not http:// or https://, or that carries a user
// name, a query or a fragment; then the launcher's own "The download source must be HTTPS." for
// plain HTTP to any host but 127.0.0.1 or a path that does not end in "/".
ServerAddress ParseBaseUrl(std::string_view url);

}  // namespace vexa::publish
