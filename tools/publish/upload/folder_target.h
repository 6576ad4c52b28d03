// A folder as a push target: the document root of a web server, local or mounted. Every file is
// written beside its place under a temporary name, flushed and then renamed into place, so the web
// server hands out the old bytes or the new; an object is given its name with link(), which never
// replaces one that is there. A file at its path with the bytes of an object the target holds is
// a hard link of that object (a later release replaces the path by a rename, never in place).
// The web server gives the Cache-Control headers itself (docs/studio.md shows nginx's lines).
#pragma once

#include <filesystem>
#include <mutex>
#include <set>

#include "tools/publish/upload/push_target.h"

namespace vexa::publish {

class FolderTarget final : public PushTarget {
 public:
  // The folder is made when only its last part is missing.
  explicit FolderTarget(std::filesystem::path folder);

  std::string Describe() const override;
  std::map<std::string, uint64_t> List(std::string_view prefix) const override;
  bool Holds(std::string_view name, uint64_t size, std::string_view sha256) const override;
  std::optional<std::string> ReadSmall(std::string_view name, size_t limit) const override;
  uint64_t Put(std::string_view name, const Upload& upload, const SentBytes& sent) const override;
  void PutBytes(std::string_view name, std::string_view bytes, const std::string& cacheControl) const override;
  void Remove(std::string_view name) const override;
  void Sync() const override;

 private:
  // The path of a name, refused unless it stays below the folder.
  std::filesystem::path PathOf(std::string_view name) const;
  // Moves a finished temporary file to its place (or links it there without replacing) and
  // notes the folder for Sync.
  void Place(const std::filesystem::path& temporary, const std::filesystem::path& path, bool replace, uint64_t size) const;

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  mutable std::set<std::filesystem::path> written_;  // folders with new names since the last Sync
};

}  // namespace vexa::publish
