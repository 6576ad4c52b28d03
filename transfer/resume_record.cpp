#include "transfer/resume_record.h"

#include <nlohmann/json.hpp>

namespace vexa {

std::optional<RangePositions> ParseResumeRecord(std::string_view text, const RangeBounds& bounds,
                                                uint64_t stagedLength) {
  if (text.size() > MaxResumeRecordBytes) return std::nullopt;
  // A staged copy longer than the file cannot be the one the record describes.
  if (stagedLength > bounds[RangeCount]) return std::nullopt;

  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_array() || document.size() != RangeCount) {
    return std::nullopt;
  }
  RangePositions positions{};
  for (int i = 0; i < RangeCount; ++i) {
    const nlohmann::json& value = document[static_cast<size_t>(i)];
    if (!value.is_number_unsigned()) return std::nullopt;
    const uint64_t position = value.get<uint64_t>();
    if (position < bounds[i] || position > bounds[i + 1]) return std::nullopt;
    // Recorded progress must be backed by bytes that are in the staged copy.
    if (position > bounds[i] && position > stagedLength) return std::nullopt;
    positions[i] = position;
  }
  return positions;
}

std::string FormatResumeRecord(const RangePositions& positions) {
  std::string text = "[";
  for (int i = 0; i < RangeCount; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(positions[i]);
  }
  text += ']';
  return text;
}

}  // namespace vexa
