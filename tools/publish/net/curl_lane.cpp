/*
 * Runs one HTTP request at a time on a libcurl handle and lets the caller pull the answer. Start
 * clears the last request's state, sets the options and drives the transfer until the final
 * headers are in; Read drives it further when no body bytes are held. During these calls libcurl's
 * callbacks fill the fields that Drive's conditions test. Finish takes the request off the handle,
 * and LeasedLane calls it before its lane goes back to the pool for the next request.
 */
#include "tools/publish/net/curl_lane.h"

#include <algorithm>
#include <cstring>

#include "core/constants.h"
#include "core/text.h"

namespace vexa::publish {
namespace {

// Connecting (the TLS handshake included), and the longest a transfer may stay below one byte
// a second before it is given up as timed out.
constexpr long ConnectTimeoutSeconds = 30;
constexpr long StallSeconds = 30;
// Body bytes held for the reader before the transfer waits for it.
constexpr size_t HeldBodyBytes = size_t{4} << 20;
// An unfinished body with at most this much left is read to its end, so that its connection stays.
constexpr uint64_t DrainLimit = 65536;

// For " a b\r\n" start is 1 and end is 3, which gives "a b". Blank text gives an empty view, by
// which OnHeader knows the line that ends the headers.
std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// An option libcurl refuses is a tool fault, never a server's: raise it plainly.
template <typename Value>
void Set(CURL* easy, CURLoption option, Value value) {
  // The value passes through C variadic arguments, which do not convert it to the option's type: a
  // number must already be a long or a curl_off_t, hence 0L and the casts at the calls.
  const CURLcode code = curl_easy_setopt(easy, option, value);
  if (code != CURLE_OK) ThrowError(std::string("Unable to prepare a request: ") + curl_easy_strerror(code) + ".");
}

}  // namespace

FaultKind FaultKindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return FaultKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return FaultKind::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return FaultKind::Interrupted;
    default:
      return FaultKind::Network;
  }
}

CurlLane::CurlLane() : easy_(NewCurlEasy()), multi_(NewCurlMulti()) {}

CurlLane::~CurlLane() { Finish(); }

std::optional<TransportFailure> CurlLane::Start(const ServerAddress& server, const TlsSettings& tls,
                                                const CurlRequest& request) {
  // A request still on the transfer handle must come off before the fields and options below are
  // reset.
  Finish();
  done_ = headersDone_ = paused_ = discard_ = false;
  status_ = 0;
  headers_.clear();
  body_.clear();
  bodyStart_ = 0;
  received_ = 0;
  failure_.reset();
  uploadFailure_ = nullptr;
  errorText_[0] = '\0';
  request_ = &request;

  CURL* easy = easy_.get();
  // A reset keeps the handle's connections, its DNS and TLS session caches.
  curl_easy_reset(easy);
  url_ = server.Origin() + request.target;
  Set(easy, CURLOPT_URL, url_.c_str());
  Set(easy, CURLOPT_PROTOCOLS_STR, server.secure ? "https" : "http");
  Set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(easy, CURLOPT_FOLLOWLOCATION, 0L);  // launchers never follow a redirect
  Set(easy, CURLOPT_NOSIGNAL, 1L);
  Set(easy, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
  Set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Set(easy, CURLOPT_LOW_SPEED_TIME, StallSeconds);
  // libcurl copies string options, so this temporary may end with the statement. It does not copy
  // the error buffer or the header list, which are therefore members.
  Set(easy, CURLOPT_USERAGENT, (std::string("vexa-publish/") + LauncherVersion).c_str());
  Set(easy, CURLOPT_ERRORBUFFER, errorText_);
  Set(easy, CURLOPT_HEADERFUNCTION, &CurlLane::OnHeader);
  Set(easy, CURLOPT_HEADERDATA, this);
  Set(easy, CURLOPT_WRITEFUNCTION, &CurlLane::OnBody);
  Set(easy, CURLOPT_WRITEDATA, this);
  // Keeps a proxy's answer to CONNECT out of OnHeader, which would otherwise mix its lines with
  // the server's.
  Set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (server.secure) {
    Set(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!tls.caFile.empty()) {
      Set(easy, CURLOPT_CAINFO, tls.caFile.c_str());
      Set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));  // the file alone, not the system's folder
    }
  } else {
    // Plain HTTP goes to 127.0.0.1 only (ParseBaseUrl): never through a proxy. HTTPS takes the
    // system's proxy settings (https_proxy, all_proxy, no_proxy), which libcurl reads itself.
    Set(easy, CURLOPT_PROXY, "");
  }

  // The reset above made the handle forget the old list, so its lines can be freed here.
  headerLines_ = CurlHeaderList();
  for (const std::string& line : request.headers) headerLines_.Add(line);
  if (request.method == "HEAD") {
    Set(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "PUT") {
    Set(easy, CURLOPT_UPLOAD, 1L);
    Set(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.uploadSize));
    Set(easy, CURLOPT_READFUNCTION, &CurlLane::OnUpload);
    Set(easy, CURLOPT_READDATA, this);
    headerLines_.Add("Expect:");  // the body goes at once, without waiting for a 100 Continue
  } else if (request.method != "GET") {
    Set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Set after the last Add, because the first line added to an empty list changes what get()
  // returns.
  Set(easy, CURLOPT_HTTPHEADER, headerLines_.get());
  if (request.signing != nullptr) {
    Set(easy, CURLOPT_AWS_SIGV4, request.signing->provider.c_str());
    Set(easy, CURLOPT_USERNAME, request.signing->keyId.c_str());
    Set(easy, CURLOPT_PASSWORD, request.signing->secret.c_str());
  }

  if (const CURLMcode added = curl_multi_add_handle(multi_.get(), easy); added != CURLM_OK) {
    ThrowError(std::string("Unable to start a request: ") + curl_multi_strerror(added) + ".");
  }
  running_ = true;
  Drive([this] { return headersDone_; });
  // Comes before the general failure: when the upload source raises, libcurl reports an abort,
  // which says less than the source's own exception.
  if (uploadFailure_) {
    const std::exception_ptr failure = uploadFailure_;
    Finish();
    std::rethrow_exception(failure);
  }
  if (!headersDone_) {
    std::optional<TransportFailure> failure = failure_;
    if (!failure) failure = TransportFailure{CURLE_GOT_NOTHING, FaultKind::Interrupted, "the server sent no answer"};
    Finish();
    return failure;
  }
  return std::nullopt;
}

std::optional<std::string> CurlLane::Header(std::string_view lowerCaseName) const {
  const auto found = headers_.find(lowerCaseName);
  if (found == headers_.end()) return std::nullopt;
  return found->second;
}

std::optional<uint64_t> CurlLane::ContentLength() const {
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(length);
}

size_t CurlLane::Read(void* buffer, size_t size) {
  if (Available() == 0 && running_ && !done_) {
    if (paused_) {
      // Cleared before the call, which can run OnBody inside itself: a pause set there must stand.
      paused_ = false;
      curl_easy_pause(easy_.get(), CURLPAUSE_CONT);  // may hand over the held block at once
    }
    Drive([this] { return Available() > 0; });
  }
  const size_t count = std::min(size, Available());
  if (count > 0) std::memcpy(buffer, body_.data() + bodyStart_, count);
  bodyStart_ += count;
  return count;
}

std::string CurlLane::ReadRest(size_t limit) {
  std::string kept;
  char block[65536];
  while (const size_t read = Read(block, sizeof block)) {
    // With a limit of 100000, a first full block of 65536 is kept whole, a second gives 34464
    // bytes and later ones none, while the loop reads on to the end.
    kept.append(block, std::min(read, limit - std::min(limit, kept.size())));
  }
  return kept;
}

void CurlLane::Finish() {
  if (!running_) return;
  if (!done_ && headersDone_) {
    const std::optional<uint64_t> length = ContentLength();
    // The first comparison keeps the unsigned subtraction from wrapping. Of 1000000 declared bytes
    // with 950000 received, 50000 are left and get drained; with 900000 received, 100000 are left
    // and the connection is closed.
    if (length && *length >= received_ && *length - received_ <= DrainLimit) {
      discard_ = true;
      body_.clear();
      bodyStart_ = 0;
      if (paused_) {
        paused_ = false;
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
      }
      Drive([] { return false; });
    }
  }
  // TakeResult counts the connections of a transfer that libcurl reported as ended; one cut short
  // is counted here, so none counts twice.
  if (!done_) {
    long opened = 0;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) connections_ += static_cast<uint64_t>(opened);
  }
  // Taking a transfer off before its end closes its connection.
  curl_multi_remove_handle(multi_.get(), easy_.get());
  running_ = false;
  request_ = nullptr;
}

void CurlLane::Drive(const std::function<bool()>& ready) {
  while (running_ && !done_ && !ready()) {
    int active = 0;
    const CURLMcode performed = curl_multi_perform(multi_.get(), &active);
    if (performed == CURLM_OK) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) TakeResult(message->data.result);
      }
    } else {
      done_ = true;
      failure_ = TransportFailure{CURLE_FAILED_INIT, FaultKind::Network, curl_multi_strerror(performed)};
    }
    // The callbacks may have met the condition during perform; polling first could then wait up to
    // a second for nothing.
    if (done_ || ready()) return;
    curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
  }
}

void CurlLane::TakeResult(CURLcode result) {
  done_ = true;
  long opened = 0;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) connections_ += static_cast<uint64_t>(opened);
  if (result == CURLE_OK) return;
  std::string detail = errorText_[0] != '\0' ? std::string(errorText_) : std::string(curl_easy_strerror(result));
  if (result == CURLE_PEER_FAILED_VERIFICATION) detail = "certificate verify failed (" + detail + ")";
  failure_ = TransportFailure{result, FaultKindOf(result), std::move(detail)};
}

size_t CurlLane::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* lane = static_cast<CurlLane*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a 100 Continue, say): only the final one's headers count.
    lane->headers_.clear();
  } else if (Trimmed(line).empty()) {
    long status = 0;
    curl_easy_getinfo(lane->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    // An interim answer below 200 leaves headersDone_ false, so Start goes on waiting: after "100
    // Continue" and its blank line, the next status line clears the map.
    if (status >= 200) {
      lane->status_ = static_cast<uint32_t>(status);
      lane->headersDone_ = true;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so "X: a:b" is stored as "x" with the value "a:b". A repeated
    // name overwrites the earlier value.
    lane->headers_[ToLowerAscii(Trimmed(line.substr(0, colon)))] = std::string(Trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

size_t CurlLane::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* lane = static_cast<CurlLane*>(self);
  const size_t bytes = size * count;
  if (lane->discard_) return bytes;
  // Tested before the append, so up to one block more than the limit can be held. The refused
  // block is not counted yet: libcurl keeps it and hands it over again after the pause.
  if (lane->Available() >= HeldBodyBytes) {
    lane->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Read drives the transfer only when all held bytes are used, so the used ones are dropped here
  // before new ones pile up behind them.
  if (lane->bodyStart_ == lane->body_.size()) {
    lane->body_.clear();
    lane->bodyStart_ = 0;
  }
  lane->body_.append(data, bytes);
  lane->received_ += bytes;
  return bytes;
}

size_t CurlLane::OnUpload(char* buffer, size_t size, size_t count, void* self) {
  auto* lane = static_cast<CurlLane*>(self);
  if (lane->request_ == nullptr || !lane->request_->upload) return 0;
  try {
    return lane->request_->upload(buffer, size * count);
  } catch (...) {
    // An exception must not unwind through libcurl's C code, so it is kept for Start to raise
    // again.
    lane->uploadFailure_ = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

std::unique_ptr<CurlLane> LanePool::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<CurlLane> lane = std::move(free_.back());
      free_.pop_back();
      return lane;
    }
  }
  // Made after the lock is released, so that setting up handles does not hold up other threads.
  return std::make_unique<CurlLane>();
}

void LanePool::Return(std::unique_ptr<CurlLane> lane) {
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(lane));
}

uint64_t LanePool::ConnectionsOpened() const {
  std::lock_guard lock(mutex_);
  uint64_t opened = 0;
  for (const auto& lane : free_) opened += lane->ConnectionsOpened();
  return opened;
}

LeasedLane::~LeasedLane() {
  // Finished before it is returned, since another thread may take the lane as soon as it is in the
  // pool.
  lane_->Finish();
  pool_->Return(std::move(lane_));
}

}  // namespace vexa::publish
