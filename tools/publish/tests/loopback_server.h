// A small HTTP/1.0 server on 127.0.0.1 inside the test process, serving a folder as a web root
// ("/vexa/manifest.json" is root/vexa/manifest.json), over TLS when given a certificate. Single
// paths can answer with another status, or break off their body. One connection at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace vexa::publish::test {

struct ServerTls {
  std::filesystem::path certificateChain;  // PEM, the server's certificate first
  std::filesystem::path privateKey;        // PEM
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::filesystem::path root, std::optional<ServerTls> tls = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" + path, or "https://" + host + ":PORT" + path with TLS.
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;

  // Answers requests for this path (as requested, e.g. "/vexa/manifest.json") with the status and a
  // short body; a 3xx answer carries "Location: " + location.
  void SetStatus(const std::string& path, int status, const std::string& location = "/elsewhere/");
  // Declares the whole file but closes the connection this many bytes before its end.
  void BreakOff(const std::string& path, uint64_t bytesShort);
  // Every request path so far, in order.
  std::vector<std::string> Requests() const;

 private:
  struct Behavior {
    int status = 0;
    std::string location;
    uint64_t bytesShort = 0;
  };

  void Serve();
  void Answer(int socket);

  std::filesystem::path root_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Behavior> behaviors_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace vexa::publish::test
