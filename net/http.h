// The WinHTTP connection to the release server: the launcher's only network component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/escape_url.h"
#include "net/http_client.h"
#include "net/internet_handle.h"
#include "net/layer.h"
#include "net/speed_floor.h"

namespace vexa {

inline constexpr uint32_t ResolveTimeoutMs = 8000;
inline constexpr uint32_t ConnectTimeoutMs = 8000;
inline constexpr uint32_t SendTimeoutMs = 8000;
inline constexpr uint32_t ReceiveTimeoutMs = 15000;  // response headers and each body block
inline constexpr uint32_t ConnectionsPerServer = 4;

// "VEXA Launcher/" + the launcher version.
std::wstring HttpUserAgent();

class Http final : public HttpClient {
 public:
  // Validates the release base URL and opens the session and connection.
  explicit Http(std::wstring_view baseUrl);
  Http(Http&&) noexcept = default;
  Http& operator=(Http&& other) noexcept;
  ~Http() override;

  HttpResponse Get(std::wstring_view target, uint64_t start, std::optional<uint64_t> end,
                   const CancelFlag& cancel, const std::atomic<bool>* stop) const override;

  // The lowest speed every later answer's body must keep up (none unless set).
  void SetSpeedFloor(SpeedFloorSetting floor) { floor_ = floor; }

  const std::wstring& basePath() const { return basePath_; }
  bool secure() const { return secure_; }

 private:
  InternetHandle session_;
  InternetHandle connection_;
  std::wstring basePath_;
  bool secure_ = false;
  SpeedFloorSetting floor_;
};

}  // namespace vexa
