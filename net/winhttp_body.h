// The body and headers of one WinHTTP response; Http::Get hands it out inside an HttpResponse.
#pragma once

#include "net/http_client.h"
#include "net/internet_handle.h"
#include "net/layer.h"
#include "net/speed_floor.h"

namespace vexa {

class WinHttpBody final : public ResponseBody {
 public:
  // floor: the lowest speed the body must keep up (a disabled setting: none).
  WinHttpBody(InternetHandle request, SpeedFloorSetting floor)
      : request_(std::move(request)), floor_(floor, SpeedFloor::Clock::now()) {}

  // A body that falls below the floor fails as a time-out does: "The download was interrupted"
  // with Windows error 12002. With a floor, a read returns what arrived within about 200 ms.
  size_t Read(void* buffer, size_t size) override;
  std::optional<std::wstring> ContentRange() const override;
  std::optional<uint64_t> ContentLength() const override;
  std::optional<std::wstring> ContentEncoding() const override;
  std::optional<std::wstring> RetryAfter() const override;

 private:
  InternetHandle request_;
  SpeedFloor floor_;
};

}  // namespace vexa
