// Where the release's files come from: the one place that asks the release server for a file.
// Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/release_list.h"
#include "net/http_client.h"
#include "transfer/layer.h"
#include "transfer/transfer_context.h"

namespace vexa {

class ReleaseFiles {
 public:
  // Files are fetched from folder (empty, or ending in "/", as "Client/") below the connection's
  // base path. http must outlive this object.
  // contentNames: the files are fetched by their digest (ObjectPath) instead of their path.
  ReleaseFiles(const HttpClient& http, std::string_view folder, bool contentNames = false);
  // The game files of a release: below the base path, or below its "Client/" folder when the
  // release list says "gameDirectory": "Client"; by their digest when it says "contentNames": true.
  ReleaseFiles(const HttpClient& http, const Release& release);

  // One GET of the entry's file, its path escaped (or its object, with content names): bytes from
  // start on, up to (not including) end when given. The transfer's pause and stop flags end the wait.
  HttpResponse Get(const Entry& entry, uint64_t start, std::optional<uint64_t> end,
                   const TransferContext& transfer) const;

  // One GET of an object the release publishes under its digest below the base path (never below
  // the client folder): ObjectPath(sha256), for example a chunk index.
  HttpResponse GetByDigest(std::string_view sha256, uint64_t start, std::optional<uint64_t> end,
                         const TransferContext& transfer) const;

 private:
  const HttpClient& http_;
  const std::wstring folder_;  // escaped
  const bool contentNames_;
};

}  // namespace vexa
