/*
 * Serves files from memory over HTTP on the loopback address and can misbehave per path, so that
 * tests meet stalls, cuts, wrong lengths and resets. An acceptor thread starts one thread per
 * connection, which reads request heads, records them and answers from the stored files and
 * behaviors. Tests and server threads share one State under its mutex and wait for each other on
 * one condition variable. Drops and releases raise generation numbers, which waiting connections
 * compare with the value they remember. Stop must end and join the threads before State goes away,
 * so the destructor calls it.
 */
#include "tests/support/release_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vexa::test {
namespace {

constexpr size_t ChunkSize = 262144;
constexpr size_t MaxHeaderBytes = 65536;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Gives -1 for anything but a hex digit, which PercentDecode uses to tell an escape from a plain
// percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // An incomplete or invalid escape is copied unchanged: "%41%zz" becomes "A%zz", since 4 * 16 +
    // 1 is 65 but z is no hex digit.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

const char* ReasonPhrase(uint32_t status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::optional<uint64_t> ParseNumber(std::string_view text) {
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the sum below
  // cannot overflow and ParseRange can add 1 to the result.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Ignored leads to the whole file with status 200, Satisfiable to a 206 and Unsatisfiable to a
// 416.
enum class RangeKind { Ignored, Satisfiable, Unsatisfiable };

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n". Anything else is ignored, as a server that
// does not understand the header would.
RangeKind ParseRange(std::string_view value, uint64_t size, uint64_t* begin, uint64_t* end) {
  // The result is the half-open range from begin to end, and both are written only for
  // Satisfiable; Answer relies on that to keep the whole file otherwise. With a size of 1000,
  // "bytes=200-299" gives 200 to 300, "bytes=900-5000" gives 900 to 1000, "bytes=-100" gives 900
  // to 1000 and "bytes=1000-" is unsatisfiable.
  value = Trim(value);
  if (value.size() < 6 || !SameName(value.substr(0, 6), "bytes=")) return RangeKind::Ignored;
  value.remove_prefix(6);
  const size_t dash = value.find('-');
  // A comma means several ranges, which are not supported and thus ignored.
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) return RangeKind::Ignored;
  const std::string_view first = Trim(value.substr(0, dash));
  const std::string_view last = Trim(value.substr(dash + 1));
  // Without a first number, the last one counts bytes from the end of the file; a count above the
  // size selects the whole file.
  if (first.empty()) {
    const auto suffix = ParseNumber(last);
    if (!suffix) return RangeKind::Ignored;
    if (*suffix == 0 || size == 0) return RangeKind::Unsatisfiable;
    *begin = size - std::min(*suffix, size);
    *end = size;
    return RangeKind::Satisfiable;
  }
  const auto from = ParseNumber(first);
  if (!from) return RangeKind::Ignored;
  std::optional<uint64_t> to;
  if (!last.empty()) {
    to = ParseNumber(last);
    if (!to || *to < *from) return RangeKind::Ignored;
  }
  // Also covers an empty file, for which no starting position exists.
  if (*from >= size) return RangeKind::Unsatisfiable;
  *begin = *from;
  *end = to ? std::min(*to + 1, size) : size;
  return RangeKind::Satisfiable;
}

// Expects the head without its closing blank line. A request line without spaces leaves method and
// target empty, which Answer then turns into a 405.
RecordedRequest ParseRequestHead(std::string_view head) {
  RecordedRequest request;
  size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const size_t space1 = requestLine.find(' ');
  const size_t space2 = requestLine.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
  if (space1 != std::string_view::npos) {
    request.method = std::string(requestLine.substr(0, space1));
    request.target = std::string(requestLine.substr(space1 + 1, space2 == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : space2 - space1 - 1));
  }
  // The query is cut off before decoding, so an escaped question mark (%3F) stays part of the
  // path. Files and behaviors are looked up by this decoded path.
  request.path = PercentDecode(std::string_view(request.target).substr(0, request.target.find('?')));
  while (lineEnd != std::string_view::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                         : lineEnd - start);
    const size_t colon = line.find(':');
    // A line without a colon is skipped rather than failing the request.
    if (colon == std::string_view::npos) continue;
    // Headers keep their order and duplicates, so that HeaderCount can reveal one sent twice.
    request.headers.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
  }
  return request;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  // The first match wins when a header was sent more than once.
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return std::nullopt;
}

size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& header) { return SameName(header.first, name); }));
}

struct ReleaseServer::State {
  // One client connection and its thread. The thread closes the socket itself and sets done under
  // the mutex; the entry is then removed by the acceptor or by Stop.
  struct Connection {
    SOCKET socket = INVALID_SOCKET;
    uint64_t generation = 0;  // DropConnections() closes connections of older generations
    std::thread thread;
    bool done = false;
  };

  // Guards the fields down to stopping and, while the acceptor runs, the list of connections.
  mutable std::mutex mutex;
  // Signals several kinds of change, which is why it is notified with notify_all and each waiter
  // tests its own condition.
  mutable std::condition_variable changed;
  // The contents are shared and constant, so an answer in progress keeps its bytes when Put or
  // Remove changes the entry.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files;
  std::map<std::string, Behavior, std::less<>> behaviors;
  std::vector<RecordedRequest> requests;
  // Body bytes per path, added up over all requests, filler included.
  std::map<std::string, uint64_t, std::less<>> served;
  std::function<void(const std::string&, uint64_t)> hook;
  size_t stalled = 0;
  // Raised by ReleaseStalls; a Hold ends when it differs from the value seen at its start.
  uint64_t releaseGeneration = 0;
  // Raised by DropConnections and ResetConnections. A connection takes the current value when
  // accepted, and a different value later tells it to end.
  uint64_t dropGeneration = 0;
  uint64_t resetBelow = 0;  // connections of generations below this one end with a reset
  bool stopping = false;

  // The listener and port are set before the acceptor starts, so its thread reads them without the
  // lock.
  SOCKET listener = INVALID_SOCKET;
  uint16_t port = 0;
  std::thread acceptor;
  // A list, because each thread keeps a reference to its entry, which must stay valid while others
  // are added or erased.
  std::list<Connection> connections;

  void AcceptLoop();
  void Serve(Connection& connection);
  bool Answer(SOCKET socket, uint64_t generation, const RecordedRequest& request);
  bool SendBody(SOCKET socket, uint64_t generation, const std::string& path, const std::string& file,
                uint64_t begin, uint64_t end, uint64_t length, const Behavior& behavior);
  bool Hold(uint64_t generation);
  bool Throttle(uint64_t bytes, uint64_t bytesPerSecond, uint64_t generation);
  bool WaitUntilReady(SOCKET socket, bool write, uint64_t generation);
  bool SendAll(SOCKET socket, uint64_t generation, const char* data, size_t size);
};

// Blocking socket calls are not reliably woken by shutdown() from another thread under every
// Winsock, so a connection waits in short select() rounds and checks for a drop or stop between them.
bool ReleaseServer::State::WaitUntilReady(SOCKET socket, bool write, uint64_t generation) {
  for (;;) {
    // select changes the set it is given, so each round builds a new one.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval timeout{0, 50000};
    const int ready = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &timeout);
    // Ready for reading also covers a connection the client has closed; recv then returns 0 and
    // Serve ends.
    if (ready != 0) return ready > 0;
    std::lock_guard lock(mutex);
    if (stopping || dropGeneration != generation) return false;
  }
}

bool ReleaseServer::State::SendAll(SOCKET socket, uint64_t generation, const char* data, size_t size) {
  while (size > 0) {
    if (!WaitUntilReady(socket, true, generation)) return false;
    // send may take fewer bytes than offered, so the loop goes on from what was really sent.
    const int sent = send(socket, data, static_cast<int>(std::min<size_t>(size, ChunkSize)), 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

void ReleaseServer::State::AcceptLoop() {
  for (;;) {
    const SOCKET socket = accept(listener, nullptr, nullptr);
    std::vector<std::thread> finished;
    {
      // Held until the new entry is complete: its thread may finish at once, but it needs this
      // mutex to set done, so no entry is seen as done before its thread member is assigned.
      std::lock_guard lock(mutex);
      if (stopping) {
        if (socket != INVALID_SOCKET) closesocket(socket);
        return;
      }
      if (socket == INVALID_SOCKET) return;
      for (auto it = connections.begin(); it != connections.end();) {
        if (it->done) {
          // The thread is moved out first, because destroying a std::thread that is still joinable
          // ends the program.
          finished.push_back(std::move(it->thread));
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      // Sends small pieces at once instead of letting TCP gather them, which would blur throttled
      // or stalled answers.
      BOOL noDelay = TRUE;
      setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
      int sendBuffer = 1 << 20;
      setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof(sendBuffer));
      Connection& connection = connections.emplace_back();
      connection.socket = socket;
      connection.generation = dropGeneration;
      connection.thread = std::thread([this, &connection] { Serve(connection); });
    }
    // Joined outside the lock, so that other threads need not wait for the joins.
    for (auto& thread : finished) thread.join();
  }
}

void ReleaseServer::State::Serve(Connection& connection) {
  const SOCKET socket = connection.socket;
  const uint64_t generation = connection.generation;
  // Outlives a single request: bytes received beyond one head are the start of the next and are
  // used before reading again.
  std::string buffer;
  for (;;) {
    size_t headEnd;
    bool open = true;
    // The whole buffer is searched each time, since the blank line may be split between two
    // receives.
    while (open && (headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      char chunk[8192];
      const int received = WaitUntilReady(socket, false, generation) ? recv(socket, chunk, sizeof(chunk), 0) : -1;
      if (received <= 0 || buffer.size() > MaxHeaderBytes) open = false;
      else buffer.append(chunk, static_cast<size_t>(received));
    }
    if (!open) break;
    RecordedRequest request = ParseRequestHead(std::string_view(buffer).substr(0, headEnd));
    buffer.erase(0, headEnd + 4);
    {
      // Recorded before the answer, so a test can see a request that is still stalled.
      std::lock_guard lock(mutex);
      requests.push_back(request);
    }
    changed.notify_all();
    if (!Answer(socket, generation, request)) break;
    const auto connectionHeader = request.Header("Connection");
    // Without this header the connection stays open for the next request, as HTTP/1.1 does by
    // default.
    if (connectionHeader && SameName(*connectionHeader, "close")) break;
  }
  // The lock keeps DropConnections and Stop from calling shutdown on a socket that is being closed
  // here.
  std::lock_guard lock(mutex);
  if (generation < resetBelow) {
    // Lingering for zero seconds makes closesocket send a reset instead of an orderly end.
    const linger abortive{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof(abortive));
  }
  closesocket(connection.socket);
  connection.socket = INVALID_SOCKET;
  connection.done = true;
}

// Answers one request; false when the connection must be closed afterwards.
bool ReleaseServer::State::Answer(SOCKET socket, uint64_t generation, const RecordedRequest& request) {
  Behavior behavior;
  std::shared_ptr<const std::string> file;
  {
    std::lock_guard lock(mutex);
    if (const auto it = behaviors.find(request.path); it != behaviors.end()) {
      // A negative count applies for good, zero not at all, and a positive one to that many
      // requests. With times = 2, the first request copies the behavior and leaves 1, the second
      // copies it and erases the entry, and the third gets a normal answer.
      if (it->second.times != 0) behavior = it->second;
      if (it->second.times >= 0 && (it->second.times == 0 || --it->second.times == 0)) behaviors.erase(it);
    }
    if (const auto it = files.find(request.path); it != files.end()) file = it->second;
  }
  // Behavior and file are already chosen here, so changing them during the stall affects later
  // requests only.
  if (behavior.stallBeforeHeaders && !Hold(generation)) return false;

  // Sends a complete short answer with a matching length, so the connection can serve another
  // request.
  auto sendSimple = [&](uint32_t status, const std::string& extraHeaders) {
    const std::string body = std::string(ReasonPhrase(status)) + "\n";
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n" +
                             extraHeaders + "Content-Type: text/plain\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    return SendAll(socket, generation, (head + body).data(), head.size() + body.size());
  };
  if (request.method != "GET") return sendSimple(405, "");
  // A forced status replaces the file, whether or not the path has one.
  if (behavior.status != 0) {
    const bool redirect = behavior.status >= 300 && behavior.status < 400;
    std::string extra = redirect ? "Location: " + behavior.location + "\r\n" : "";
    if (behavior.retryAfter) extra += "Retry-After: " + *behavior.retryAfter + "\r\n";
    return sendSimple(behavior.status, extra);
  }
  if (!file) return sendSimple(404, "");

  const uint64_t size = file->size();
  uint64_t begin = 0;
  uint64_t end = size;
  uint32_t status = 200;
  std::string contentRange;
  if (const auto range = request.Header("Range"); range && !behavior.ignoreRange) {
    switch (ParseRange(*range, size, &begin, &end)) {
      case RangeKind::Satisfiable:
        status = 206;
        // The header names the last byte inclusively, hence end - 1; a satisfiable range holds at
        // least one byte, so this cannot wrap.
        contentRange = "bytes " + std::to_string(begin) + "-" + std::to_string(end - 1) + "/" + std::to_string(size);
        break;
      case RangeKind::Unsatisfiable:
        return sendSimple(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
      case RangeKind::Ignored:
        break;
    }
  }
  // Replaces just the header; the bytes sent are still those of the requested range. An empty
  // replacement leaves the header out of the 206.
  if (status == 206 && behavior.contentRange) contentRange = *behavior.contentRange;
  const bool sendContentRange = status == 206 && !contentRange.empty();

  // The length announced to the client. For 1000 bytes, shortBy = 100 announces 900 and sends 900,
  // while extraBytes = 50 announces 1050 and ends with 50 filler bytes.
  const uint64_t declared = (end - begin) - std::min(behavior.shortBy, end - begin) + behavior.extraBytes;
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n" +
                     "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n" +
                     "Content-Length: " + std::to_string(declared) + "\r\n";
  if (sendContentRange) head += "Content-Range: " + contentRange + "\r\n";
  if (behavior.contentEncoding) head += "Content-Encoding: " + *behavior.contentEncoding + "\r\n";
  head += "\r\n";
  if (!SendAll(socket, generation, head.data(), head.size())) return false;
  // Cutting leaves the announced length alone: with 1000 announced and cutBy = 200, 800 bytes are
  // sent.
  const uint64_t length = declared - std::min(behavior.cutBy, declared);
  if (!SendBody(socket, generation, request.path, *file, begin, end, length, behavior)) return false;
  // After a cut the connection must close, or the client would go on waiting for the missing
  // bytes.
  return behavior.cutBy == 0;
}

// Sends length body bytes: the file's bytes from begin (up to end), then filler.
bool ReleaseServer::State::SendBody(SOCKET socket, uint64_t generation, const std::string& path,
                                    const std::string& file, uint64_t begin, uint64_t end, uint64_t length,
                                    const Behavior& behavior) {
  std::string filler;
  std::string altered;
  uint64_t sent = 0;
  bool held = false;
  for (;;) {
    // Tested before the check for the end, so a stall set exactly at the length still happens
    // after the last byte.
    if (!held && behavior.stallAfter && sent >= *behavior.stallAfter) {
      held = true;
      if (!Hold(generation)) return false;
    }
    if (sent == length) return true;
    uint64_t chunk = std::min<uint64_t>(ChunkSize, length - sent);
    // Shortens the chunk so that it ends exactly at the stall point.
    if (!held && behavior.stallAfter) chunk = std::min(chunk, *behavior.stallAfter - sent);
    // Limits a chunk to a twentieth of a second's worth: at 100000 bytes per second, 5000 bytes
    // followed by a 50 ms pause. The minimum of 1 keeps very low rates moving.
    if (behavior.bytesPerSecond > 0) chunk = std::min(chunk, std::max<uint64_t>(1, behavior.bytesPerSecond / 20));
    const uint64_t position = begin + sent;
    const char* data;
    if (position < end) {
      // A chunk holds either file bytes or filler, never both, so the filler starts in a chunk of
      // its own.
      chunk = std::min(chunk, end - position);
      data = file.data() + position;
      // The offset counts from the start of the file, not of the range, so a resumed download
      // meets the damage at the same place.
      if (behavior.flipByteAt && *behavior.flipByteAt >= position && *behavior.flipByteAt - position < chunk) {
        // The change is made in a copy, because the stored file is shared with other answers.
        altered.assign(data, static_cast<size_t>(chunk));
        altered[static_cast<size_t>(*behavior.flipByteAt - position)] ^= '\xFF';
        data = altered.data();
      }
    } else {
      filler.assign(static_cast<size_t>(chunk), '#');
      data = filler.data();
    }
    // Counted before the send, so the count is complete by the time the client holds the bytes.
    std::function<void(const std::string&, uint64_t)> callback;
    uint64_t total = 0;
    {
      std::lock_guard lock(mutex);
      total = (served[path] += chunk);
      callback = hook;
    }
    // Called without the mutex, so the hook can call server methods that lock it, such as
    // DropConnections. It runs on the connection's thread, so it must not call Stop, which joins
    // that thread.
    if (callback) callback(path, total);
    if (!SendAll(socket, generation, data, static_cast<size_t>(chunk))) return false;
    sent += chunk;
    if (behavior.bytesPerSecond > 0 && !Throttle(chunk, behavior.bytesPerSecond, generation)) return false;
  }
}

// Holds an answer until released (true) or until its connection is dropped or the server stops.
bool ReleaseServer::State::Hold(uint64_t generation) {
  std::unique_lock lock(mutex);
  // Remembering the number instead of testing a flag means that one ReleaseStalls frees the
  // answers held at that moment, while a later stall waits for the next call.
  const uint64_t release = releaseGeneration;
  ++stalled;
  // Wakes WaitForStall, which watches the count just raised.
  changed.notify_all();
  changed.wait(lock, [&] { return stopping || dropGeneration != generation || releaseGeneration != release; });
  --stalled;
  changed.notify_all();
  return !stopping && dropGeneration == generation;
}

bool ReleaseServer::State::Throttle(uint64_t bytes, uint64_t bytesPerSecond, uint64_t generation) {
  // The chunk size bounds bytes to 262144, so the product stays far below the 64-bit limit. 5000
  // bytes at 100000 per second give 50000 microseconds.
  const auto pause = std::chrono::microseconds(bytes * 1000000 / bytesPerSecond);
  std::unique_lock lock(mutex);
  // Other notifications do not shorten the pause; a drop or a stop does.
  changed.wait_for(lock, pause, [&] { return stopping || dropGeneration != generation; });
  return !stopping && dropGeneration == generation;
}

ReleaseServer::ReleaseServer() : state_(std::make_unique<State>()) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  State& state = *state_;
  state.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back, so servers
  // running side by side do not collide.
  address.sin_port = 0;
  int length = sizeof(address);
  if (state.listener == INVALID_SOCKET ||
      bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(state.listener, SOMAXCONN) != 0) {
    if (state.listener != INVALID_SOCKET) closesocket(state.listener);
    // The destructor does not run when the constructor throws, so the cleanup happens here.
    WSACleanup();
    throw std::runtime_error("The test release server cannot listen on 127.0.0.1");
  }
  state.port = ntohs(address.sin_port);
  state.acceptor = std::thread([&state] { state.AcceptLoop(); });
}

ReleaseServer::~ReleaseServer() {
  Stop();
  WSACleanup();
}

uint16_t ReleaseServer::port() const { return state_->port; }

std::wstring ReleaseServer::BaseUrl(std::string_view basePath) const {
  std::wstring url = L"http://127.0.0.1:" + std::to_wstring(state_->port);
  // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong wide
  // character. No slash is added, so basePath brings its own.
  for (const char c : basePath) url += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return url;
}

void ReleaseServer::Put(const std::string& path, std::string bytes) {
  // The copy for sharing is made before the lock is taken, so large contents do not hold up the
  // connections.
  auto file = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard lock(state_->mutex);
  state_->files[path] = std::move(file);
}

void ReleaseServer::Remove(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->files.erase(path);
}

void ReleaseServer::SetBehavior(const std::string& path, Behavior behavior) {
  std::lock_guard lock(state_->mutex);
  // Replaces the whole former behavior, including its remaining count.
  state_->behaviors[path] = std::move(behavior);
}

void ReleaseServer::ClearBehavior(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->behaviors.erase(path);
}

std::vector<RecordedRequest> ReleaseServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> ReleaseServer::RequestsFor(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : state_->requests) {
    // Compares with the decoded path without its query.
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

size_t ReleaseServer::RequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

void ReleaseServer::ClearRequests() {
  std::lock_guard lock(state_->mutex);
  // WaitForRequests counts from zero again after this; the totals of BytesServed are kept.
  state_->requests.clear();
}

uint64_t ReleaseServer::BytesServed(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->served.find(path);
  return it == state_->served.end() ? 0 : it->second;
}

void ReleaseServer::SetServeHook(std::function<void(const std::string& path, uint64_t servedSoFar)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

bool ReleaseServer::WaitForRequests(size_t count, uint32_t timeoutMs) const {
  std::unique_lock lock(state_->mutex);
  // Counts requests whose head has arrived; their answers may still be on the way.
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state_->requests.size() >= count; });
}

bool ReleaseServer::WaitForStall(size_t count, uint32_t timeoutMs) const {
  // Returning true means that many answers are held now, so a following ReleaseStalls reaches
  // them.
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return state_->stalled >= count; });
}

size_t ReleaseServer::StalledCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->stalled;
}

void ReleaseServer::ReleaseStalls() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releaseGeneration;
  }
  state_->changed.notify_all();
}

void ReleaseServer::DropConnections() {
  {
    std::lock_guard lock(state_->mutex);
    // Raised before the shutdowns in the same locked step, so a thread that wakes finds its
    // generation outdated. Connections accepted later carry the new number and are not affected.
    ++state_->dropGeneration;
    for (auto& connection : state_->connections) {
      if (!connection.done) shutdown(connection.socket, SD_BOTH);
    }
  }
  state_->changed.notify_all();
}

void ReleaseServer::ResetConnections() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->dropGeneration;
    // Marks the connections accepted so far, so that Serve closes them with a reset. There is no
    // shutdown here, because it would begin an orderly close; a thread waiting in select notices
    // the new number after its 50 ms round, a held or throttled one at once.
    state_->resetBelow = state_->dropGeneration;
  }
  state_->changed.notify_all();
}

void ReleaseServer::Stop() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    // A second call returns here, so the destructor can follow an explicit Stop.
    if (state.stopping) return;
    state.stopping = true;
  }
  state.changed.notify_all();
  // Wake the acceptor with one last connection; it sees the stop and closes it.
  const SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(state.port);
  if (wake != INVALID_SOCKET) {
    connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    closesocket(wake);
  }
  closesocket(state.listener);  // also ends a blocked accept should the wake-up connection fail
  // Once the acceptor has ended, nothing adds or removes connections, so the loops below see the
  // complete list.
  state.acceptor.join();
  {
    std::lock_guard lock(state.mutex);
    for (auto& connection : state.connections) {
      if (!connection.done) shutdown(connection.socket, SD_BOTH);
    }
  }
  // Joined without the mutex, because each thread needs it to close its socket before it ends.
  for (auto& connection : state.connections) connection.thread.join();
  state.connections.clear();
}

}  // namespace vexa::test
