// A small HTTP/1.1 release server for tests, running inside the test process on 127.0.0.1.
//
// It serves files from memory by request path, answers open and closed byte ranges with 206 and a
// correct Content-Range, and can misbehave per path (see Behavior). Every request is recorded with
// its headers. Connections are kept alive and each one is served on its own thread, so several
// parallel requests (the launcher uses up to four) are answered at once.
//
//   ReleaseServer server;
//   server.Put("/vexa/manifest.json", manifestText);
//   server.Put("/vexa/Client/bin/engine.dll", bytes);
//   Http http(server.BaseUrl());                       // L"http://127.0.0.1:PORT/vexa/"
//   server.SetBehavior("/vexa/Client/big.vpk", {.stallAfter = 1 << 20});
//   ... server.WaitForStall(); cancel = true; server.ReleaseStalls(); ...
//
// Paths are compared after percent-decoding, so "/vexa/Game Data/x.txt" is what a request for
// "/vexa/Game%20Data/x.txt" finds; RecordedRequest::target keeps the text exactly as sent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent on the request line, e.g. "/vexa/Game%20Data/%281%29.txt"
  std::string path;    // target without query, percent-decoded
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent

  // Value of the first header of that name (letter case ignored); none when absent.
  std::optional<std::string> Header(std::string_view name) const;
  // How many header lines have that name.
  size_t HeaderCount(std::string_view name) const;
};

// How the server answers requests for one path. The defaults serve the file correctly; fields
// combine where that makes sense (for example ignoreRange with stallAfter).
struct Behavior {
  // Answer with this status and a short text body instead of the file (301, 302, 404, 500, ...).
  // 3xx answers carry "Location: " + location.
  uint32_t status = 0;
  std::string location = "/moved/elsewhere";
  // Sent as a Retry-After header with a status answer (for example "2" or an HTTP date).
  std::optional<std::string> retryAfter;
  // Sent as a Content-Encoding header with the file (the body stays the file's bytes).
  std::optional<std::string> contentEncoding;
  // Answer range requests with 200 and the whole file.
  bool ignoreRange = false;
  // Sent instead of the correct Content-Range value on 206 answers (for example "bytes 10-99/*");
  // an empty text leaves the header out.
  std::optional<std::string> contentRange;
  // Declare and send this many bytes fewer than the answer should hold (a well-framed short body).
  uint64_t shortBy = 0;
  // Declare and send this many filler bytes ('#') more than the answer should hold.
  uint64_t extraBytes = 0;
  // Declare the full length but close the connection this many bytes before the end.
  uint64_t cutBy = 0;
  // Send the file's byte at this offset with every bit inverted, in answers that hold it.
  std::optional<uint64_t> flipByteAt;
  // After this many body bytes, hold the rest of the answer until ReleaseStalls() (then continue),
  // DropConnections() or Stop() (then close). 0 holds right after the headers.
  std::optional<uint64_t> stallAfter;
  // Hold before sending anything, headers included.
  bool stallBeforeHeaders = false;
  // Throttle the body to about this many bytes per second (0: as fast as possible).
  uint64_t bytesPerSecond = 0;
  // Applies to this many further requests of the path, then the path is served normally again
  // (-1: every request).
  int times = -1;
};

class ReleaseServer {
 public:
  // Listens on 127.0.0.1 at a free port chosen by the system.
  ReleaseServer();
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:PORT" + basePath; by default the release base URL "http://127.0.0.1:PORT/vexa/".
  std::wstring BaseUrl(std::string_view basePath = "/vexa/") const;

  // Serves bytes at a request path such as "/vexa/manifest.json". Replaces an earlier file.
  void Put(const std::string& path, std::string bytes);
  void Remove(const std::string& path);

  void SetBehavior(const std::string& path, Behavior behavior);
  void ClearBehavior(const std::string& path);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsFor(std::string_view path) const;
  size_t RequestCount() const;
  void ClearRequests();

  // Body bytes handed to connections so far for a path (all requests together). A chunk is
  // counted just before it is sent, so the count already includes every byte a client has read.
  uint64_t BytesServed(std::string_view path) const;
  // Called on a connection thread just before each body chunk (at most 256 KiB) is sent, with the
  // path and its BytesServed total including that chunk. Keep it short and thread-safe; it must not
  // call the server's stall or stop functions. A call already under way may finish after the hook
  // is replaced.
  void SetServeHook(std::function<void(const std::string& path, uint64_t servedSoFar)> hook);

  // Wait for events rather than time: false when timeoutMs passed first.
  bool WaitForRequests(size_t count, uint32_t timeoutMs = 10000) const;
  bool WaitForStall(size_t count = 1, uint32_t timeoutMs = 10000) const;
  // How many answers are held by a stall now.
  size_t StalledCount() const;

  // Lets every held answer continue. Behaviours stay in place for later requests.
  void ReleaseStalls();
  // Closes every open connection, held ones included, in order (the client sees the end of the
  // stream); the server keeps listening.
  void DropConnections();
  // The same with an abortive close: the client sees the connection reset.
  void ResetConnections();
  // Stops listening, closes every connection and joins every thread. Called by the destructor.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vexa::test
