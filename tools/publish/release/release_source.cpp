/*
 * Gives one way to read a published release, whether it lies in a local folder or behind a base
 * URL. OpenReleaseSource picks the source by its prefix, and file bytes are then pushed to the
 * caller's sink in blocks of at most 1 MiB, so a large file is not held whole here.
 * ReadCheckedRelease joins a source to the launcher's rules, while ReadNamedObject gathers one
 * object in memory and accepts it by size and digest. A missing file comes back as an empty
 * optional; other failures raise.
 */
#include "tools/publish/release/release_source.h"

#include <vector>

#include "core/errors.h"
#include "core/release_signature.h"
#include "net/escape_url.h"
#include "net/http_client.h"
#include "tools/publish/common/error_text.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/common/sha256_stream.h"

namespace vexa::publish {
namespace {

constexpr size_t BlockSize = 1 << 20;

class FolderSource final : public ReleaseSource {
 public:
  explicit FolderSource(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::string ReadReleaseList() const override {
    const std::filesystem::path path = folder_ / ReleaseListName;
    if (!std::filesystem::exists(path)) ThrowError(Describe() + " holds no " + ReleaseListName + ".");
    return ReadSmallFile(path, ReleaseListLimit, ReleaseListTooLargeMessage);
  }

  std::string ReadSignature() const override {
    const std::filesystem::path path = folder_ / ReleaseSignatureName;
    if (!std::filesystem::exists(path)) ThrowError(ReleaseListNotSignedMessage);
    return ReadSmallFile(path, ReleaseSignatureLimit, ReleaseSignatureInvalidMessage);
  }

  std::optional<uint64_t> ReadFile(std::string_view location, const BlockSink& sink) const override {
    const std::filesystem::path path = folder_ / std::filesystem::path(std::string(location));
    std::optional<UniqueFd> file = OpenForReading(path, /*noFollow=*/false, /*missingIsNone=*/true);
    if (!file) return std::nullopt;
    // One buffer per thread, since workers may read through the same source at once; it is
    // allocated once per thread, not once per file. A sink must not call ReadFile again on the
    // same source, or the block it holds would be overwritten.
    thread_local std::vector<std::byte> buffer(BlockSize);
    uint64_t total = 0;
    // A read of 0 bytes ends the loop, so an empty file never reaches the sink and returns 0,
    // which is not the same as the none of a missing file.
    while (const size_t read = ReadSome(*file, buffer, path)) {
      sink(std::span<const std::byte>(buffer.data(), read));
      total += read;
    }
    return total;
  }

  std::string Describe() const override { return Quoted(folder_.string()); }

 private:
  std::filesystem::path folder_;
};

class UrlSource final : public ReleaseSource {
 public:
  UrlSource(std::string_view url, const TlsSettings& tls) : http_(url, tls) {}

  std::string ReadReleaseList() const override { return http_.FetchReleaseList(never_); }

  std::string ReadSignature() const override { return http_.FetchReleaseSignature(never_); }

  std::optional<uint64_t> ReadFile(std::string_view location, const BlockSink& sink) const override {
    HttpResponse response = http_.Get(EscapeUrlPath(location), 0, std::nullopt, never_, nullptr);
    // Absence is 404 alone. A 500 or 403 raises, so that a server's trouble is not reported as a
    // missing file.
    if (response.status() == 404) return std::nullopt;
    if (response.status() != 200) ThrowHttpStatusError(response.status(), location);
    thread_local std::vector<std::byte> buffer(BlockSize);
    uint64_t total = 0;
    while (const size_t read = response.Read(buffer.data(), buffer.size())) {
      sink(std::span<const std::byte>(buffer.data(), read));
      total += read;
    }
    return total;
  }

  std::string Describe() const override { return http_.Describe(); }

 private:
  CurlHttp http_;
  // Stays false for the life of the source: the HTTP calls take a cancel flag, and nothing here
  // cancels them.
  const CancelFlag never_{false};
};

// A base URL names a folder: ".../vexa" is read as ".../vexa/", the form launchers are given. A
// URL with a query or a fragment is left as it is, for CurlHttp to refuse.
std::string FolderUrl(std::string_view url) {
  std::string folder(url);
  if (!folder.ends_with('/') && folder.find_first_of("?#") == std::string::npos) folder += '/';
  return folder;
}

}  // namespace

std::unique_ptr<ReleaseSource> OpenReleaseSource(std::string_view folderOrUrl, const TlsSettings& tls) {
  if (folderOrUrl.starts_with("http://") || folderOrUrl.starts_with("https://")) {
    return std::make_unique<UrlSource>(FolderUrl(folderOrUrl), tls);
  }
  const std::filesystem::path folder{std::string(folderOrUrl)};
  if (!std::filesystem::is_directory(folder)) ThrowError("No release folder at " + Quoted(folder.string()) + ".");
  return std::make_unique<FolderSource>(folder);
}

CheckedRelease ReadCheckedRelease(std::string_view folderOrUrl, const TlsSettings& tls, std::string_view label) {
  // Opened outside the try, so its own error keeps its text; errors from reading or checking the
  // list get the label and the source's name in front.
  const std::unique_ptr<ReleaseSource> source = OpenReleaseSource(folderOrUrl, tls);
  try {
    return CheckReleaseList(source->ReadReleaseList());
  } catch (const std::exception& error) {
    ThrowError(std::string(label) + " at " + source->Describe() + " cannot be read: " + ErrorText(error));
  }
}

std::optional<std::string> ReadNamedObject(const ReleaseSource& source, const ChunkIndexName& name, std::string_view what,
                                           std::string& problem) {
  const std::string object = ObjectPath(name.sha256);
  std::string bytes;
  const std::optional<uint64_t> size = source.ReadFile(object, [&](std::span<const std::byte> block) {
    // A block that would pass the listed size is dropped, while the returned size still counts it.
    // With a listed size of 10 and two blocks of 6, bytes holds 6 and size is 12, so the length
    // test below refuses the object.
    if (bytes.size() + block.size() <= name.size) bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
  });
  if (!size) {
    problem = "its " + std::string(what) + " " + object + " is missing";
  } else if (*size != name.size || Sha256Text(bytes) != name.sha256) {
    problem = "its " + std::string(what) + " " + object + " does not have the listed size and SHA-256";
  } else {
    return bytes;
  }
  return std::nullopt;
}

std::string ReleaseFileLocation(std::string_view path, bool usesClientDirectory) {
  return (usesClientDirectory ? std::string(ClientDirectoryName) + "/" : std::string()) + std::string(path);
}

}  // namespace vexa::publish
