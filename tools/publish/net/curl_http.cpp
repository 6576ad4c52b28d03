/*
 * Fetches a file of a release with one GET on a lane leased from the client's pool. Get builds the
 * path and header lines, waits for the status and headers, and hands back a body that still holds
 * the lane. The caller pulls bytes through that body, which turns the lane's transport failures
 * into raised faults that name the file. Closing the response destroys the body, and that returns
 * the lane.
 */
#include "tools/publish/net/curl_http.h"

#include "core/errors.h"
#include "core/text.h"
#include "net/request_rules.h"
#include "tools/publish/common/quoted_text.h"

namespace vexa::publish {
namespace {

// One GET in flight: the lane it holds (given back when the response is closed) and the name it
// asked for, for messages.
class CurlBody final : public ResponseBody {
 public:
  CurlBody(std::shared_ptr<LanePool> pool, std::unique_ptr<CurlRequest> request, std::string name)
      : lane_(std::move(pool)), request_(std::move(request)), name_(std::move(name)) {}

  CurlLane& lane() { return *lane_; }
  const CurlRequest& request() const { return *request_; }

  size_t Read(void* buffer, size_t size) override {
    const size_t read = lane_->Read(buffer, size);
    // Bytes that came before a failure are handed out first: the lane gives 0 only once it holds
    // none, and only then is its failure raised.
    if (read > 0 || !lane_->Failure()) return read;
    const TransportFailure& failure = *lane_->Failure();
    const std::optional<uint64_t> declared = lane_->ContentLength();
    if (failure.kind == FaultKind::TimedOut) {
      throw TransferFault(failure.kind, "The release server stopped sending " + Quoted(name_) + ".");
    }
    // Counts need a declared length, as in "broke off after 600 of 1000 bytes"; without one the
    // general message below is used.
    if (failure.code == CURLE_PARTIAL_FILE && declared) {
      throw TransferFault(failure.kind, "The release server's answer for " + Quoted(name_) + " broke off after " +
                                            std::to_string(lane_->Received()) + " of " + std::to_string(*declared) +
                                            " bytes.");
    }
    throw TransferFault(failure.kind, "The release server's answer for " + Quoted(name_) + " broke off: " + failure.reason);
  }
  std::optional<std::wstring> ContentRange() const override { return WideHeader("content-range"); }
  std::optional<uint64_t> ContentLength() const override { return lane_->ContentLength(); }
  std::optional<std::wstring> ContentEncoding() const override { return WideHeader("content-encoding"); }
  std::optional<std::wstring> RetryAfter() const override { return WideHeader("retry-after"); }

 private:
  std::optional<std::wstring> WideHeader(std::string_view name) const {
    const std::optional<std::string> value = lane_->Header(name);
    if (!value) return std::nullopt;
    return ToWide(*value);
  }

  LeasedLane lane_;
  std::unique_ptr<CurlRequest> request_;  // read by libcurl while the body arrives
  std::string name_;
};

}  // namespace

CurlHttp::CurlHttp(std::string_view baseUrl, const TlsSettings& tls) : server_(ParseBaseUrl(baseUrl)), tls_(tls) {}

HttpResponse CurlHttp::Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end,
                           const CancelFlag& cancel, const std::atomic<bool>* stop) const {
  CheckCancelled(cancel, stop);
  const std::string name = ToUtf8(target);
  auto request = std::make_unique<CurlRequest>();
  request->target = server_.path + name;
  // The header lines the launcher sends (no caching, no content encoding, the range).
  const std::string lines = ToUtf8(RequestHeaderText(start, end));
  // Relies on "\r\n" after each line, the last included. For "A: 1\r\nB: 2\r\n" begin goes 0, 6,
  // 12, and 12 is the size, so the loop ends with two lines stored without their line ends.
  for (size_t begin = 0; begin < lines.size();) {
    const size_t lineEnd = lines.find("\r\n", begin);
    request->headers.push_back(lines.substr(begin, lineEnd - begin));
    begin = lineEnd + 2;
  }

  // The lane is leased here, so a throw further down destroys body and still gives it back. The
  // request sits on the heap because the lane keeps a pointer to it after Get returns.
  auto body = std::make_unique<CurlBody>(lanes_, std::move(request), name);
  if (const std::optional<TransportFailure> failure = body->lane().Start(server_, tls_, body->request())) {
    throw TransferFault(failure->kind, "Unable to reach the release server " + Describe() + ": " + failure->reason);
  }
  const uint32_t status = body->lane().Status();
  if (status >= 300 && status < 400) {
    // A 3xx answer without a Location header is returned with its status like other answers.
    if (const std::optional<std::string> location = body->lane().Header("location")) {
      ThrowError("The release server answered " + Quoted(body->request().target) + " with a redirect to " +
                 Quoted(*location) + "; launchers never follow redirects, so serve the release at its own address.");
    }
  }
  return HttpResponse(std::move(body), status);
}

}  // namespace vexa::publish
