/*
 * Builds a refusal message with a bounded list: of 53 lines, 50 are written out and "... and 3
 * more" follows.
 */
#include "tools/publish/refusal_text.h"

namespace vexa::publish {

std::string RefusalText(std::string_view message, const std::vector<std::string>& lines) {
  std::string text(message);
  for (size_t i = 0; i < lines.size() && i < MaxListedLines; ++i) text += "\n  " + lines[i];
  if (lines.size() > MaxListedLines) text += "\n  ... and " + std::to_string(lines.size() - MaxListedLines) + " more";
  return text;
}

}  // namespace vexa::publish
