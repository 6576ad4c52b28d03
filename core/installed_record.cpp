/*
 * Rebuilds a Release from stored text: the size limit first, then parsing, then validation of the
 * result.
 */
#include "core/installed_record.h"

#include <nlohmann/json.hpp>

#include "core/errors.h"

namespace vexa {

Release ParseInstalledRecord(std::string_view text) {
  if (text.size() > MaxInstalledRecordBytes) ThrowError("The local installation record is invalid.");
  return ValidateRelease(ParseReleaseText(text));
}

}  // namespace vexa
