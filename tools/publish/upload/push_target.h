// Where push puts a release and prune tidies it: the web server's document root (a folder) or an
// object store. Names are below the release base ("objects/<sha256>", "Client/bin/engine.dll",
// "manifest.json"). Each file is put whole: a reader sees the bytes before or the bytes after,
// never a part. Put, Holds and Remove may be called from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tools/publish/layer.h"

namespace vexa::publish {

struct Upload {
  std::filesystem::path source;  // the file in the release folder
  uint64_t size = 0;
  std::string cacheControl;      // for a store that keeps headers (a folder's web server gives its own)
  // A name on the target that holds the same bytes already (an object the release has just put):
  // the target may copy that instead of sending the bytes again.
  std::optional<std::string> sameBytesAs;
  // false for an object: one already at the name is never replaced (its name fixes its bytes).
  bool replace = true;
  // The SHA-256 of the bytes when push knows it (the listed digest, an object's name): a store
  // that needs it hashes the file only when it is not given.
  std::optional<std::string> sha256;
};

// Called with the bytes of a file as they go.
using SentBytes = std::function<void(uint64_t)>;

class PushTarget {
 public:
  virtual ~PushTarget() = default;

  // For messages: the folder, or s3://bucket/prefix/ at its endpoint.
  virtual std::string Describe() const = 0;

  // Every file whose name starts with prefix ("" for all, or a folder such as "objects/"), with
  // its size.
  virtual std::map<std::string, uint64_t> List(std::string_view prefix) const = 0;

  // Whether the file at name has exactly these bytes: a folder reads it, an object store compares
  // the size and the SHA-256 that push stored with it.
  virtual bool Holds(std::string_view name, uint64_t size, std::string_view sha256) const = 0;

  // The bytes of a small file; none when there is none.
  virtual std::optional<std::string> ReadSmall(std::string_view name, size_t limit) const = 0;

  // Puts a file; returns the bytes that went over the network or into the folder (0 when the
  // target copied sameBytesAs itself).
  virtual uint64_t Put(std::string_view name, const Upload& upload, const SentBytes& sent) const = 0;
  virtual void PutBytes(std::string_view name, std::string_view bytes, const std::string& cacheControl) const = 0;

  // Removes a file; one that is not there is no error.
  virtual void Remove(std::string_view name) const = 0;

  // Makes what was put so far durable (a folder syncs the folders it wrote to), before a release
  // list that names it goes up.
  virtual void Sync() const {}

  // Requests made and connections opened so far (none for a folder).
  virtual std::optional<uint64_t> Requests() const { return std::nullopt; }
  virtual std::optional<uint64_t> Connections() const { return std::nullopt; }
};

}  // namespace vexa::publish
