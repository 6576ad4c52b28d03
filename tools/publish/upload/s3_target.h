// An S3-compatible object store as a push target, at s3://<bucket>/<prefix>/ on an endpoint
// (AWS's own for the region when none is given; MinIO, R2, B2 and the like by --endpoint),
// addressed path-style. Every request is signed with AWS Signature Version 4 by libcurl, with the
// credentials and region of the usual environment variables only, and carries its body's SHA-256
// (x-amz-content-sha256), which the store checks. Each file is stored with its Cache-Control and
// its SHA-256 (x-amz-meta-sha256), which Holds compares; a file at its path with the bytes of an
// object already stored is copied inside the store instead of being sent again. Requests go on up
// to the given number of kept connections and are tried again after a transient failure.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/net/curl_lane.h"
#include "tools/publish/net/server_address.h"
#include "tools/publish/upload/push_target.h"

namespace vexa::publish {

struct S3Location {
  std::string bucket;
  std::string prefix;  // "" or ending in "/"
};

// "s3://<bucket>/<prefix>/" ("s3://<bucket>/" for the bucket's top; a missing final "/" is
// added). Raises for a bucket or prefix that S3 would not take as given.
S3Location ParseS3Location(std::string_view text);

struct S3Credentials {
  std::string keyId;
  std::string secret;
  std::string sessionToken;  // empty: none
  std::string region;
};

// AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN (optional) and AWS_REGION (or
// AWS_DEFAULT_REGION; us-east-1 when neither is set), read through variable (getenv by default).
// Raises naming whatever is missing: credentials never come from the command line.
using EnvironmentReader = std::function<const char*(const char*)>;
S3Credentials ReadS3Credentials(const EnvironmentReader& variable);

class S3Target final : public PushTarget {
 public:
  // endpoint: a base URL under the transport rules (HTTPS, or http://127.0.0.1:PORT/ for tests);
  // none: https://s3.<region>.amazonaws.com/.
  S3Target(S3Location location, const std::optional<std::string>& endpoint, const TlsSettings& tls, S3Credentials credentials);

  std::string Describe() const override;
  std::map<std::string, uint64_t> List(std::string_view prefix) const override;
  bool Holds(std::string_view name, uint64_t size, std::string_view sha256) const override;
  std::optional<std::string> ReadSmall(std::string_view name, size_t limit) const override;
  uint64_t Put(std::string_view name, const Upload& upload, const SentBytes& sent) const override;
  void PutBytes(std::string_view name, std::string_view bytes, const std::string& cacheControl) const override;
  void Remove(std::string_view name) const override;
  std::optional<uint64_t> Requests() const override { return requests_.load(); }
  std::optional<uint64_t> Connections() const override { return lanes_->ConnectionsOpened(); }

 private:
  struct Answer {
    uint32_t status = 0;
    std::string body;
    std::optional<uint64_t> length;
    std::optional<std::string> sha256;  // x-amz-meta-sha256
  };
  // Where a PUT's body comes from: a file or bytes in memory, read afresh for every attempt.
  struct Body {
    const std::filesystem::path* file = nullptr;
    std::string_view bytes;
    uint64_t size = 0;
    std::string sha256;
    const SentBytes* sent = nullptr;
  };

  // One request, tried again after a transient failure (no connection, an interrupted or stalled
  // transfer, HTTP 408, 429 or 5xx); what is neither comes back as the answer.
  Answer Send(const std::string& method, const std::string& target, std::vector<std::string> headers, const Body* body,
              const std::string& what) const;
  [[noreturn]] void ThrowAnswer(const Answer& answer, const std::string& what) const;
  std::string KeyTarget(std::string_view name) const;

  S3Location location_;
  ServerAddress endpoint_;
  TlsSettings tls_;
  S3Credentials credentials_;
  RequestSigning signing_;
  std::shared_ptr<LanePool> lanes_ = std::make_shared<LanePool>();
  mutable std::atomic<uint64_t> requests_{0};
};

}  // namespace vexa::publish
