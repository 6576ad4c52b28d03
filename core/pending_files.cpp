/*
 * Writes entries as a compact JSON array and reads them back leniently: a bad item is skipped
 * alone, while an oversized or unparsable text gives an empty list.
 */
#include "core/pending_files.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "core/digest_text.h"
#include "core/path_rules.h"

namespace vexa {

std::string PendingFilesText(std::span<const Entry> entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const Entry& entry : entries) {
    list.push_back({{"path", entry.path}, {"size", entry.size}, {"sha256", entry.sha256}});
  }
  // The strict handler makes dump throw on invalid UTF-8 instead of altering a path.
  return list.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
}

std::vector<Entry> ParsePendingFiles(std::string_view text) {
  std::vector<Entry> entries;
  if (text.size() > MaxPendingFilesBytes) return entries;
  // With exceptions off, a syntax error comes back as a discarded value, tested next.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false,
                                                    /*ignore_comments=*/false);
  if (list.is_discarded() || !list.is_array()) return entries;
  for (const nlohmann::json& item : list) {
    if (!item.is_object()) continue;
    const auto path = item.find("path");
    const auto size = item.find("size");
    const auto sha256 = item.find("sha256");
    if (path == item.end() || size == item.end() || sha256 == item.end()) continue;
    // The types are checked before get, which would throw on a mismatch; a negative or fractional
    // size drops the item.
    if (!path->is_string() || !size->is_number_unsigned() || !sha256->is_string()) continue;
    Entry entry{path->get<std::string>(), size->get<uint64_t>(), sha256->get<std::string>()};
    if (!IsAllowedReleasePath(entry.path) || entry.size > MaxReleaseFileBytes || !IsDigestText(entry.sha256)) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace vexa
