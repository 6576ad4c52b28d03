// Retry-After values to seconds: delay-seconds, HTTP dates in the future and the past, and
// everything else refused.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "net/retry_after.h"

namespace vexa {
namespace {

struct RetryAfterCase {
  std::wstring value;
  std::optional<uint64_t> seconds;
};

TEST(RetryAfterSeconds, ReadsSecondsAndDates) {
  // 2026-10-21 07:28:00 UTC.
  const std::chrono::system_clock::time_point now{std::chrono::seconds(1792567680)};
  const RetryAfterCase cases[] = {
      {L"0", 0},
      {L"120", 120},
      {L" 7 ", 7},
      {L"4294967296", 4294967296u},
      {L"Wed, 21 Oct 2026 07:28:00 GMT", 0},
      {L"Wed, 21 Oct 2026 07:28:30 GMT", 30},
      {L"Thu, 22 Oct 2026 07:28:00 GMT", 86400},
      {L"Mon, 01 Mar 2027 00:00:00 GMT", 11291520},
      {L"Tue, 20 Oct 2026 07:28:00 GMT", 0},  // in the past: at once
      {L"", std::nullopt},
      {L"-5", std::nullopt},
      {L"1.5", std::nullopt},
      {L"12345678901", std::nullopt},
      {L"soon", std::nullopt},
      {L"Wed, 21 Oct 2026 07:28:00 UTC", std::nullopt},
      {L"Wed, 21 Foo 2026 07:28:00 GMT", std::nullopt},
      {L"Wed, 21 Oct 2026 25:28:00 GMT", std::nullopt},
      {L"Wednesday, 21-Oct-26 07:28:00 GMT", std::nullopt},
  };
  for (const RetryAfterCase& c : cases) {
    EXPECT_EQ(RetryAfterSeconds(c.value, now), c.seconds) << std::string(c.value.begin(), c.value.end());
  }
}

}  // namespace
}  // namespace vexa
