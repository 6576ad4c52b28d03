// A published release, read from its folder or from its base URL the way a launcher reads it:
// "manifest.json" and "manifest.json.sig" directly under the base, the files at their locations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/chunk_index.h"
#include "tools/publish/net/curl_http.h"
#include "tools/publish/release/release_rules.h"

namespace vexa::publish {


using BlockSink = std::function<void(std::span<const std::byte>)>;

class ReleaseSource {
 public:
  virtual ~ReleaseSource() = default;

  // The exact bytes of "manifest.json"; raises as a launcher would refuse it (status, size).
  virtual std::string ReadReleaseList() const = 0;
  // The bytes of "manifest.json.sig". Raises "The release list is not signed." when there is no
  // such file (any status but 200), "The release list signature is not valid." when it holds more
  // than 4,096 bytes.
  virtual std::string ReadSignature() const = 0;
  // Feeds the file at location (relative to the base, "Client/" included) to sink block by block
  // and returns its length; none when there is no such file. Other failures raise.
  virtual std::optional<uint64_t> ReadFile(std::string_view location, const BlockSink& sink) const = 0;
  // The folder or URL, for messages.
  virtual std::string Describe() const = 0;
};

// A base URL (http:// or https://; one without its final "/" is read with it) or a release folder.
std::unique_ptr<ReleaseSource> OpenReleaseSource(std::string_view folderOrUrl, const TlsSettings& tls);

// The release list at folderOrUrl, checked by the launcher's rules. Raises
// label + " at <folder or URL> cannot be read: <reason>" when it cannot be read or is refused.
CheckedRelease ReadCheckedRelease(std::string_view folderOrUrl, const TlsSettings& tls, std::string_view label);

// The bytes of the object a name gives (a chunk index, a packed index), read whole from the
// source as a launcher takes them: none when the object is missing or does not have the name's
// size and SHA-256, with problem set to "its <what> objects/<sha256> is missing" or "... does not
// have the listed size and SHA-256". At most the name's size is held.
std::optional<std::string> ReadNamedObject(const ReleaseSource& source, const ChunkIndexName& name, std::string_view what,
                                           std::string& problem);

// Where a launcher finds a release file: under "Client/" when the release says so.
std::string ReleaseFileLocation(std::string_view path, bool usesClientDirectory);

}  // namespace vexa::publish
