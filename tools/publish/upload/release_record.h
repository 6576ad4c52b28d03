// The record push keeps beside a release on its target, under "releases/": for every release it
// made live, the exact bytes of its list ("releases/<serial>.json", so the signature
// "releases/<serial>.json.sig" still verifies against it) and when it went live with the cache
// lifetime it was given ("releases/<serial>.live.json"). A list recorded without its ".live.json"
// is a push that has not finished yet. prune reads the record to know which names each release
// needs and how long the one before it may still be served from caches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/publish/layer.h"

namespace vexa::publish {

inline constexpr char RecordFolder[] = "releases/";

std::string RecordListName(uint64_t serial);       // releases/<serial>.json
std::string RecordSignatureName(uint64_t serial);  // releases/<serial>.json.sig
std::string LiveRecordName(uint64_t serial);       // releases/<serial>.live.json

enum class RecordKind { List, Signature, Live };

struct RecordName {
  uint64_t serial = 0;
  RecordKind kind = RecordKind::List;
};

// What a name below the base is in the record; none for any other name.
std::optional<RecordName> ReadRecordName(std::string_view name);

struct LiveRecord {
  uint64_t serial = 0;
  std::string version;
  std::string listSha256;   // of the list's bytes
  int64_t liveSince = 0;    // seconds since 1970 (UTC): when its list was uploaded, or first seen live
  uint64_t maxAge = 0;      // the list's Cache-Control max-age, in seconds
  bool foundLive = false;   // the list was live before push first saw it (published by other means)
};

std::string LiveRecordText(const LiveRecord& record);
// None when the text is not such a record.
std::optional<LiveRecord> ParseLiveRecord(std::string_view text);

// "2027-01-03T22:24:39Z".
std::string UtcText(int64_t secondsSince1970);

}  // namespace vexa::publish
