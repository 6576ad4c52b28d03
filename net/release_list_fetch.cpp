// The bodies held in memory: the release list and its signature.
#include <cstddef>
#include <vector>

#include "core/errors.h"
#include "core/release_signature.h"
#include "net/content_encoding.h"
#include "net/http_client.h"

namespace vexa {
namespace {

// The body of a response in blocks of blockSize, raising tooLarge once more than limit bytes
// have arrived (exactly the limit is accepted). The cancellation flag is checked between blocks.
std::string ReadWholeBody(HttpResponse& response, size_t blockSize, size_t limit, const char* tooLarge,
                          const CancelFlag& cancel) {
  std::vector<std::byte> block(blockSize);
  CheckCancelled(cancel);
  std::string text;
  for (;;) {
    const size_t read = response.Read(block.data(), block.size());
    if (read == 0) break;
    if (text.size() + read > limit) ThrowError(tooLarge);
    text.append(reinterpret_cast<const char*>(block.data()), read);
    CheckCancelled(cancel);
  }
  // A connection lost mid-body can end the reads without an error; a body cut short must not be
  // mistaken for the whole one.
  const std::optional<uint64_t> declared = response.ContentLength();
  if (declared && *declared != text.size()) {
    ThrowTransferFaultCode(FaultKind::Interrupted, "The download was interrupted", ConnectionErrorCode);
  }
  response.Close();
  return text;
}

}  // namespace

std::string HttpClient::FetchReleaseList(const CancelFlag& cancel) const {
  HttpResponse response = Get(L"manifest.json", 0, std::nullopt, cancel, nullptr);
  if (response.status() != 200) {
    ThrowHttpStatusError(response.status(), ReleaseListName, response.RetryAfterSeconds());
  }
  CheckContentEncoding(response, ReleaseListName);
  return ReadWholeBody(response, ReleaseListBlockSize, ReleaseListLimit, ReleaseListTooLargeMessage, cancel);
}

std::string HttpClient::FetchReleaseSignature(const CancelFlag& cancel) const {
  HttpResponse response = Get(L"manifest.json.sig", 0, std::nullopt, cancel, nullptr);
  if (response.status() != 200) {
    throw TransferFault(FaultKind::HttpStatus, ReleaseListNotSignedMessage, response.status(),
                        response.RetryAfterSeconds());
  }
  CheckContentEncoding(response, ReleaseSignatureName);
  // One byte more than the limit is enough to tell a signature that is too large.
  return ReadWholeBody(response, ReleaseSignatureLimit + 1, ReleaseSignatureLimit, ReleaseSignatureInvalidMessage,
                       cancel);
}

}  // namespace vexa
