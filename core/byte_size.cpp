/*
 * Scales a byte count by 1024 until it fits a unit, then prints one decimal.
 */
#include "core/byte_size.h"

#include <array>
#include <cwchar>

namespace vexa {

std::wstring FormatByteSize(uint64_t bytes) {
  if (bytes < 1024) return std::to_wstring(bytes) + L" B";
  static constexpr std::array<const wchar_t*, 4> units = {L"KiB", L"MiB", L"GiB", L"TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  for (; unit < units.size(); ++unit) {
    value *= 0.0009765625;
    if (value < 1024.0) break;
  }
  // From 1024 TiB the loop runs out of units, so 2^50 bytes become "1024.0 TiB".
  if (unit == units.size()) unit = units.size() - 1;
  wchar_t number[40];
  std::swprintf(number, 40, L"%.1f", value);
  return std::wstring(number) + L" " + units[unit];
}

}  // namespace vexa
