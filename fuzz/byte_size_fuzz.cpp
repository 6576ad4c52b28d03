// Byte counts as the window shows them.
// Input: the count (8 bytes, little-endian); the rest is ignored.
// Properties: below 1024 the exact count and " B"; above it one decimal place and the largest
// binary unit that keeps the number below 1024 (TiB at most), within half a tenth of the count.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#include "core/byte_size.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  std::string_view input = fuzz::AsText(data, size);
  const uint64_t bytes = fuzz::TakeUint64(input);
  const std::wstring text = FormatByteSize(bytes);

  if (bytes < 1024) {
    VEXA_CHECK(text == std::to_wstring(bytes) + L" B");
    return 0;
  }
  static constexpr const wchar_t* units[] = {L"KiB", L"MiB", L"GiB", L"TiB"};
  const size_t space = text.find(L' ');
  VEXA_CHECK(space != std::wstring::npos && space >= 3);
  const std::wstring number = text.substr(0, space);
  const std::wstring unit = text.substr(space + 1);
  VEXA_CHECK(number[number.size() - 2] == L'.');
  VEXA_CHECK(number.find_first_not_of(L"0123456789.") == std::wstring::npos);

  int power = 0;
  for (int i = 0; i < 4; ++i) {
    if (unit == units[i]) power = i + 1;
  }
  VEXA_CHECK(power != 0);
  const double scale = std::ldexp(1.0, 10 * power);
  const double shown = std::wcstod(number.c_str(), nullptr);
  // Half a tenth of the unit, plus what the decimal text and the double conversion may lose.
  VEXA_CHECK(std::fabs(shown * scale - static_cast<double>(bytes)) <= 0.05 * scale + 1e-9 * static_cast<double>(bytes));
  // The largest unit that keeps the number below 1024 (rounding may show 1024.0); TiB has no
  // larger unit to move to.
  VEXA_CHECK(power == 4 || shown <= 1024.0);
  VEXA_CHECK(static_cast<double>(bytes) >= scale * (1 - 1e-12));
  return 0;
}
