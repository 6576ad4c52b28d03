// Waiting for the process that started a hand-off process.
#include <windows.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "selfupdate/earlier_launcher.h"
#include "tests/selfupdate/handoff_test_support.h"

namespace vexa {
namespace {

std::string MessageOf(uint32_t processId, uint32_t timeoutMs) {
  try {
    WaitForEarlierLauncher(processId, timeoutMs);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "returned";
}

TEST(WaitForEarlierLauncher, RefusesIdZeroAndTheCallersOwnId) {
  EXPECT_EQ(MessageOf(0, 100), "Invalid launcher update process.");
  EXPECT_EQ(MessageOf(GetCurrentProcessId(), 100), "Invalid launcher update process.");
  // The 30-second form refuses them at once as well.
  EXPECT_THROW(WaitForEarlierLauncher(GetCurrentProcessId()), std::runtime_error);
}

TEST(WaitForEarlierLauncher, ReturnsAtOnceForAProcessThatHasEnded) {
  test::EndedProcess ended;
  EXPECT_EQ(MessageOf(ended.processId(), 0), "returned");
}

TEST(WaitForEarlierLauncher, ReturnsForAnIdThatNoLongerNamesAProcess) {
  uint32_t id = 0;
  {
    test::EndedProcess ended;
    id = ended.processId();
  }
  // Every handle to it is closed: opening the id fails with "invalid parameter".
  EXPECT_EQ(MessageOf(id, 0), "returned");
}

TEST(WaitForEarlierLauncher, GivesUpOnAProcessThatKeepsRunning) {
  test::HeldProcess held;
  EXPECT_EQ(MessageOf(held.processId(), 200), "Close the earlier VEXA Launcher and try again.");
}

}  // namespace
}  // namespace vexa
