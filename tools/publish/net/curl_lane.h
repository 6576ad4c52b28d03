// One kept connection set to a server: a libcurl request handle on a transfer handle of its own,
// used for one request at a time. Its connections stay open from one request to the next, so a
// thread that takes a lane from a LanePool for each request reuses them. The response is pulled:
// Start returns once the status and headers are in, Read hands out the body as it arrives (at most
// a few MiB are held), and what the transport did wrong comes back as a value.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "tools/publish/net/curl_handles.h"
#include "tools/publish/net/server_address.h"

namespace vexa::publish {

// AWS Signature Version 4, which libcurl computes for every request it is given.
struct RequestSigning {
  std::string provider;  // CURLOPT_AWS_SIGV4's "aws:amz:<region>:s3"
  std::string keyId;
  std::string secret;
};

struct CurlRequest {
  std::string method = "GET";  // GET, HEAD, PUT or DELETE
  std::string target;          // the escaped path (and query) below the server's origin, from "/"
  std::vector<std::string> headers;  // "Name: value"
  // A PUT's body: its length and where its bytes come from (0 at its end; a failure may raise).
  uint64_t uploadSize = 0;
  std::function<size_t(char* buffer, size_t size)> upload;
  const RequestSigning* signing = nullptr;
};

// What went wrong below HTTP: libcurl's code, the fault kind the retry policy reads, and the
// reason in words for messages.
struct TransportFailure {
  CURLcode code = CURLE_OK;
  FaultKind kind = FaultKind::Network;
  std::string reason;
};

class CurlLane {
 public:
  CurlLane();
  ~CurlLane();
  CurlLane(const CurlLane&) = delete;
  CurlLane& operator=(const CurlLane&) = delete;

  // Sends the request to the server under its rules and waits for the answer's status and
  // headers. A failure before them comes back (nothing of the request is left running); one
  // raised by the upload source is raised again.
  std::optional<TransportFailure> Start(const ServerAddress& server, const TlsSettings& tls, const CurlRequest& request);

  uint32_t Status() const { return status_; }
  // The last value of a header of the final answer (the name in lower case); none when missing.
  std::optional<std::string> Header(std::string_view lowerCaseName) const;
  // Content-Length as libcurl read it; none when the answer has none.
  std::optional<uint64_t> ContentLength() const;

  // Up to size body bytes; 0 once the body is complete or has failed (see Failure).
  size_t Read(void* buffer, size_t size);
  // What ended the body early, once Read has returned 0; none for a complete body.
  const std::optional<TransportFailure>& Failure() const { return failure_; }
  uint64_t Received() const { return received_; }
  // The rest of the body: up to limit bytes kept, what is beyond them read and dropped (a body
  // that fails raises nothing here: see Failure).
  std::string ReadRest(size_t limit);

  // Ends the request. After a complete body the connection stays open for the next request; an
  // unfinished one is read to its end first when little of it is left, else closed.
  void Finish();

  // Connections this lane has opened, over all its requests.
  uint64_t ConnectionsOpened() const { return connections_; }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnUpload(char* buffer, size_t size, size_t count, void* self);

  // Runs the transfer until ready() or it ends.
  void Drive(const std::function<bool()>& ready);
  void TakeResult(CURLcode result);
  size_t Available() const { return body_.size() - bodyStart_; }

  CurlEasy easy_;
  CurlMulti multi_;
  CurlHeaderList headerLines_;
  std::string url_;
  const CurlRequest* request_ = nullptr;
  char errorText_[CURL_ERROR_SIZE] = {};
  bool running_ = false;   // the request handle is on the transfer handle
  bool done_ = false;      // the transfer has ended, well or not
  bool headersDone_ = false;
  bool paused_ = false;
  bool discard_ = false;
  uint32_t status_ = 0;
  std::map<std::string, std::string, std::less<>> headers_;
  std::string body_;
  size_t bodyStart_ = 0;
  uint64_t received_ = 0;
  std::optional<TransportFailure> failure_;
  std::exception_ptr uploadFailure_;
  uint64_t connections_ = 0;
};

// Lanes handed to one request at a time; a returned lane keeps its connections for the next.
class LanePool {
 public:
  std::unique_ptr<CurlLane> Take();
  void Return(std::unique_ptr<CurlLane> lane);
  // Connections opened by the lanes that are back in the pool.
  uint64_t ConnectionsOpened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<CurlLane>> free_;
};

// A lane taken from a pool for one request, finished and given back at the end of its scope.
class LeasedLane {
 public:
  explicit LeasedLane(std::shared_ptr<LanePool> pool) : pool_(std::move(pool)), lane_(pool_->Take()) {}
  ~LeasedLane();
  LeasedLane(const LeasedLane&) = delete;
  LeasedLane& operator=(const LeasedLane&) = delete;

  CurlLane& operator*() const { return *lane_; }
  CurlLane* operator->() const { return lane_.get(); }

 private:
  std::shared_ptr<LanePool> pool_;
  std::unique_ptr<CurlLane> lane_;
};

// The fault kind of a libcurl code: no connection, interrupted, timed out, or any other network failure.
FaultKind FaultKindOf(CURLcode code);

}  // namespace vexa::publish
