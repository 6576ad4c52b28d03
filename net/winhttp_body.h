// The body and headers of one WinHTTP response; Http::Get hands it out inside an HttpResponse.
#pragma once

#include "net/http_client.h"
#include "net/internet_handle.h"
#include "net/layer.h"

namespace vexa {

class WinHttpBody final : public ResponseBody {
 public:
  explicit WinHttpBody(InternetHandle request) : request_(std::move(request)) {}

  size_t Read(void* buffer, size_t size) override;
  std::optional<std::wstring> ContentRange() const override;
  std::optional<uint64_t> ContentLength() const override;

 private:
  InternetHandle request_;
};

}  // namespace vexa
