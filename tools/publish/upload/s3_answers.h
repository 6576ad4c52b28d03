// What an S3-compatible store answers, read from its XML: a page of a bucket listing
// (ListObjectsV2) and an error document's code and message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/publish/layer.h"

namespace vexa::publish {

struct S3ListingPage {
  std::vector<std::pair<std::string, uint64_t>> objects;  // each key with its size
  bool truncated = false;
  std::string nextToken;  // the continuation token of the next page, when truncated
};

// Raises "The object store's listing cannot be read." for a body that is not a listing.
S3ListingPage ParseS3Listing(std::string_view xml);

struct S3ErrorAnswer {
  std::string code;     // "InvalidAccessKeyId", "NoSuchBucket", ...; empty when the body is no error document
  std::string message;
};

S3ErrorAnswer ParseS3Error(std::string_view xml);

// Key text for a request path: every byte but A-Z a-z 0-9 - . _ ~ and "/" as %XX (as S3's
// signatures spell it); in a query value "/" is escaped too.
std::string S3EscapePath(std::string_view key);
std::string S3EscapeQueryValue(std::string_view value);

}  // namespace vexa::publish
