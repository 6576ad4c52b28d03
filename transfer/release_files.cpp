/*
 * Turns an entry or a digest into a relative URL and sends it as one GET, with the requested byte
 * range and the transfer's two flags passed through unchanged.
 */
#include "transfer/release_files.h"

#include "core/chunk_index.h"
#include "net/escape_url.h"

namespace vexa {

// Stored already escaped, so Get escapes just the entry's path before joining the two.
ReleaseFiles::ReleaseFiles(const HttpClient& http, std::string_view folder, bool contentNames)
    : http_(http), folder_(EscapeUrlPath(folder)), contentNames_(contentNames) {}

ReleaseFiles::ReleaseFiles(const HttpClient& http, const Release& release)
    : ReleaseFiles(http, release.usesClientDirectory ? std::string(ClientDirectoryName) + "/" : std::string(),
                   release.contentNames) {}

HttpResponse ReleaseFiles::Get(const Entry& entry, uint64_t start, std::optional<uint64_t> end,
                               const TransferContext& transfer) const {
  // The digest alone picks the object here: folder_ and the entry's path play no part.
  if (contentNames_) return GetByDigest(entry.sha256, start, end, transfer);
  return http_.Get(folder_ + EscapeUrlPath(entry.path), start, end, transfer.cancel, transfer.stop);
}

HttpResponse ReleaseFiles::GetByDigest(std::string_view sha256, uint64_t start, std::optional<uint64_t> end,
                                     const TransferContext& transfer) const {
  return http_.Get(EscapeUrlPath(ObjectPath(sha256)), start, end, transfer.cancel, transfer.stop);
}

}  // namespace vexa
