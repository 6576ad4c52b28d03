// ThrowWindowsError reads the thread's last Windows error (the rest of the error vocabulary is in
// errors_test.cpp, which both builds run).
#include <windows.h>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/support/error_text.h"

namespace vexa {
namespace {

TEST(Errors, WindowsErrorSuffixClosesTheSentence) {
  EXPECT_EQ(test::ErrorOf([] {
              SetLastError(5);
              ThrowWindowsError("Unable to finish writing a file");
            }),
            "Unable to finish writing a file (Windows error 5).");
}

}  // namespace
}  // namespace vexa
