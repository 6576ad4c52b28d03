/*
 * Builds the published release in a local value, so a failure at any step leaves the caller
 * without a half-filled result.
 */
#include "engine/published_release.h"

#include "core/release_list.h"
#include "core/release_signature.h"
#include "net/http_client.h"

namespace vexa {

PublishedRelease FetchPublishedRelease(const HttpClient& http, std::span<const ReleaseKey> keys,
                                       const CancelFlag& cancel) {
  PublishedRelease published;
  published.text = http.FetchReleaseList(cancel);
  // Works on the raw text, since the signature covers exact bytes that a parsed document no longer
  // preserves.
  if (!keys.empty()) VerifyReleaseSignature(published.text, http.FetchReleaseSignature(cancel), keys);
  published.document = ParseReleaseText(published.text);
  CheckReleaseProduct(published.document);
  if (!keys.empty()) published.serial = ReadReleaseSerial(published.document);
  return published;
}

}  // namespace vexa
