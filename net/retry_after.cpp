/*
 * Turns a Retry-After value into a wait in seconds. The value is tried as a plain count first,
 * then as an HTTP date, which becomes seconds since 1970 and is measured against the time the
 * caller passes in. Text in neither form gives none, while a date already past gives 0, so the two
 * stay distinct.
 */
#include "net/retry_after.h"

#include <array>

#include "net/request_rules.h"

namespace vexa {
namespace {

// Overflow is not checked: maximum has to stay below 20, and the callers here pass at most 10.
std::optional<uint64_t> Digits(std::wstring_view text, size_t minimum, size_t maximum) {
  if (text.size() < minimum || text.size() > maximum) return std::nullopt;
  uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  return value;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01 the year is 1969, era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// IMF-fixdate, the one form servers send: "Sun, 06 Nov 1994 08:49:37 GMT". Seconds since 1970.
std::optional<int64_t> ParseHttpDate(std::wstring_view text) {
  static constexpr std::array<std::wstring_view, 7> Days = {L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun"};
  static constexpr std::array<std::wstring_view, 12> Months = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                                L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  // The length is tested first, which keeps every fixed position read here and below within the
  // text.
  if (text.size() != 29 || text.substr(3, 2) != L", " || text[7] != L' ' || text[11] != L' ' || text[16] != L' ' ||
      text[19] != L':' || text[22] != L':' || text.substr(25) != L" GMT") {
    return std::nullopt;
  }
  bool dayKnown = false;
  for (const auto day : Days) dayKnown = dayKnown || text.substr(0, 3) == day;
  unsigned month = 0;
  for (unsigned i = 0; i < Months.size(); ++i) {
    if (text.substr(8, 3) == Months[i]) month = i + 1;
  }
  const auto day = Digits(text.substr(5, 2), 2, 2);
  const auto year = Digits(text.substr(12, 4), 4, 4);
  const auto hour = Digits(text.substr(17, 2), 2, 2);
  const auto minute = Digits(text.substr(20, 2), 2, 2);
  const auto second = Digits(text.substr(23, 2), 2, 2);
  if (!dayKnown || month == 0 || !day || !year || !hour || !minute || !second) return std::nullopt;
  // Second 60 is accepted because a leap second is written that way.
  if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  return DaysFromCivil(static_cast<int64_t>(*year), month, static_cast<unsigned>(*day)) * 86400 +
         static_cast<int64_t>(*hour * 3600 + *minute * 60 + *second);
}

}  // namespace

std::optional<uint64_t> RetryAfterSeconds(std::wstring_view value, std::chrono::system_clock::time_point now) {
  value = TrimHeaderValue(value);
  if (const auto seconds = Digits(value, 1, 10)) return seconds;
  const auto date = ParseHttpDate(value);
  if (!date) return std::nullopt;
  const int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Compared before subtracting, as a negative difference would turn into a huge unsigned wait.
  return *date > nowSeconds ? static_cast<uint64_t>(*date - nowSeconds) : 0;
}

}  // namespace vexa
