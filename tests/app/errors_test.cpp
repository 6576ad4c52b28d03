// ThrowWindowsError reads the thread's last Windows error (the rest of the error vocabulary is
// tests/core/errors_test.cpp).
#include <windows.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/errors.h"

namespace vexa {
namespace {

std::string MessageOf(void (*raise)()) {
  try {
    raise();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(nothing raised)";
}

TEST(Errors, WindowsErrorSuffixClosesTheSentence) {
  EXPECT_EQ(MessageOf([] {
              SetLastError(5);
              ThrowWindowsError("Unable to finish writing a file");
            }),
            "Unable to finish writing a file (Windows error 5).");
}

}  // namespace
}  // namespace vexa
