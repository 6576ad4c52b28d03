// The one body held in memory: the release list.
#include <cstddef>
#include <vector>

#include "engine/core/errors.h"
#include "net/http_client.h"

namespace vexa {

std::string HttpClient::FetchReleaseList(const CancelFlag& cancel) const {
  HttpResponse response = Get(L"manifest.json", 0, std::nullopt, cancel, nullptr);
  if (response.status() != 200) ThrowHttpStatusError(response.status(), ReleaseListName);

  std::vector<std::byte> block(ReleaseListBlockSize);
  CheckCancelled(cancel);
  std::string text;
  for (;;) {
    const size_t read = response.Read(block.data(), block.size());
    if (read == 0) break;
    if (text.size() + read > ReleaseListLimit) ThrowError("The release list is too large.");
    text.append(reinterpret_cast<const char*>(block.data()), read);
    CheckCancelled(cancel);
  }
  // A connection lost mid-body can end the reads without an error; a list cut short must not be
  // mistaken for the whole one.
  const std::optional<uint64_t> declared = response.ContentLength();
  if (declared && *declared != text.size()) {
    ThrowWindowsErrorCode("The download was interrupted", ConnectionErrorCode);
  }
  response.Close();
  return text;
}

}  // namespace vexa
