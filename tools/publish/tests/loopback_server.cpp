/*
 * Serves files from a folder over HTTP or TLS to the code under test, on one background thread
 * that handles one connection at a time. The constructor binds and listens before it starts the
 * thread, so a URL works as soon as the object exists. Serve accepts a connection and hands it to
 * Answer, which reads the request, records its path and sends a set status, a file or a 404. The
 * test thread sets behaviors and reads the recorded requests while the server runs, so both are
 * guarded by the same mutex. Closing the connection ends every answer.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexa::publish::test {
namespace {

// Reads from the connection, plain or TLS.
class Connection {
 public:
  // Takes over the socket, which the destructor closes even when the handshake failed. Callers
  // must check ok() before they read or write.
  Connection(int socket, SSL_CTX* tls) : socket_(socket) {
    if (tls != nullptr) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, socket);
      if (SSL_accept(ssl_) != 1) ok_ = false;  // the client refused the certificate, for example
    }
  }
  ~Connection() {
    if (ssl_ != nullptr) {
      // OpenSSL does not allow a shutdown on a connection whose handshake failed, hence the check.
      // The TLS object goes before the socket it uses is closed.
      if (ok_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(socket_);
  }
  bool ok() const { return ok_; }

  // The request head, up to the empty line; empty when the client went away.
  std::string ReadHead() {
    std::string head;
    char c = 0;
    // Reads one byte at a time, which is slow but stops exactly at the empty line. The size limit
    // ends a head that never finishes; what was read by then is returned.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int read = ssl_ != nullptr ? SSL_read(ssl_, &c, 1) : static_cast<int>(recv(socket_, &c, 1, 0));
      if (read <= 0) return {};
      head += c;
    }
    return head;
  }

  void Write(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // One call may take only part of the bytes, so the loop goes on from the count sent so far.
      // An error or a timeout ends it silently, as the client may have hung up on purpose.
      const int written = ssl_ != nullptr ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                                          : static_cast<int>(send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
      if (written <= 0) return;
      sent += static_cast<size_t>(written);
    }
  }

 private:
  int socket_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
};

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow the percent sign: "a%20b" becomes "a b", while the cut-off
    // "a%2" is kept as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

LoopbackServer::LoopbackServer(std::filesystem::path root, std::optional<ServerTls> tls) : root_(std::move(root)) {
  // A client that hangs up early must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, tls->certificateChain.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, tls->privateKey.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("the test server cannot load its certificate");
    }
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so servers in parallel tests do not collide.
  // getsockname then reads back the port that was chosen.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the test server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the TLS context at once.
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  // The flag is set before the shutdown wakes accept4, so Serve finds it when the call fails. The
  // listener is closed only after the join, when the thread no longer uses its descriptor.
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

std::string LoopbackServer::Url(const std::string& path, const std::string& host) const {
  return std::string(tls_ != nullptr ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

void LoopbackServer::SetStatus(const std::string& path, int status, const std::string& location) {
  std::lock_guard lock(mutex_);
  behaviors_[path].status = status;
  behaviors_[path].location = location;
}

void LoopbackServer::BreakOff(const std::string& path, uint64_t bytesShort) {
  std::lock_guard lock(mutex_);
  behaviors_[path].bytesShort = bytesShort;
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::Serve() {
  while (!stopping_) {
    const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (stopping_) return;
      continue;
    }
    // A silent client would otherwise hold the only thread, and with it the destructor's join, for
    // good. Each single read or write waits at most 10 seconds.
    timeval timeout{10, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Answer(socket);
  }
}

void LoopbackServer::Answer(int socket) {
  Connection connection(socket, tls_);
  if (!connection.ok()) return;
  const std::string head = connection.ReadHead();
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method;
  std::string target;
  line >> method >> target;
  // An empty head, from a client that left early, ends here and is not recorded as a request.
  if (target.empty()) return;
  const std::string path = PercentDecoded(target.substr(0, target.find('?')));
  // The behavior is copied under the lock, so the lock is not held during the slow writes below.
  Behavior behavior;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    if (const auto found = behaviors_.find(path); found != behaviors_.end()) behavior = found->second;
  }
  // Status 0 means none was set. This comes before the file lookup, so a set status works for
  // paths that have no file. The length of 4 matches the body "nope".
  if (behavior.status != 0) {
    std::string answer = "HTTP/1.0 " + std::to_string(behavior.status) + " Test\r\nContent-Length: 4\r\n";
    if (behavior.status >= 300 && behavior.status < 400) answer += "Location: " + behavior.location + "\r\n";
    connection.Write(answer + "\r\nnope");
    return;
  }
  // The leading slash has to go: appending an absolute path would replace the root instead of
  // extending it.
  const std::filesystem::path file = root_ / path.substr(1);
  std::ifstream in(file, std::ios::binary);
  if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file) || !in) {
    connection.Write("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    return;
  }
  std::ostringstream body;
  body << in.rdbuf();
  std::string bytes = body.str();
  const std::string headers = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n";
  // The header above already states the full size. With 1000 bytes and bytesShort 100 the client
  // is promised 1000 and gets 900; a larger bytesShort than the file is capped, which leaves an
  // empty body.
  bytes.resize(bytes.size() - std::min<uint64_t>(behavior.bytesShort, bytes.size()));
  connection.Write(headers + bytes);
}

}  // namespace vexa::publish::test
