// The release list as the release server publishes it, fetched once per run and kept as one
// value: its exact bytes, its parsed document and, for a launcher with release keys, its serial.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/release_keys.h"
#include "core/types.h"
#include "engine/layer.h"

namespace vexa {

class HttpClient;

struct PublishedRelease {
  std::string text;          // "manifest.json" byte for byte: the installation record once applied
  nlohmann::json document;   // parsed strictly, its product checked
  uint64_t serial = 0;       // read only when the list must be signed; 0 otherwise
};

// Fetches "manifest.json"; with keys also "manifest.json.sig", verified against the list's exact
// bytes before anything in the list is read. Then parses the list, checks its product and, with
// keys, reads its serial. Raises the fetch, signature, JSON, product and serial errors in that
// order.
PublishedRelease FetchPublishedRelease(const HttpClient& http, std::span<const ReleaseKey> keys,
                                       const CancelFlag& cancel);

}  // namespace vexa
