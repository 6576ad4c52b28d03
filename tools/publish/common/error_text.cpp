#include "tools/publish/common/error_text.h"

#include <filesystem>

#include "core/errors.h"
#include "core/text.h"

namespace vexa::publish {

// DescribeError words a file-system error for the launcher's player on Windows; the tool's user
// needs the path and the system's reason instead.
std::string ErrorText(const std::exception& error) {
  if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return file->what();
  return ToUtf8(DescribeError(error));
}

}  // namespace vexa::publish
