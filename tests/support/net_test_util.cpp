/*
 * Tests for open handles by asking for exclusive access; a missing file also gives false, because
 * OPEN_EXISTING fails.
 */
#include "tests/support/net_test_util.h"

#include <windows.h>

#include "core/unique_handle.h"

namespace vexa::test {

bool NoHandleOpen(const std::filesystem::path& path) {
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

}  // namespace vexa::test
