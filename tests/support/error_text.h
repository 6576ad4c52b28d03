// What a call raised, as the tests compare it: the text the user would read. Platform-free, so the
// host build's tests use it too.
#pragma once

#include <exception>
#include <string>

#include "core/errors.h"
#include "core/text.h"

namespace vexa::test {

// What ErrorOf returns for a call that raised nothing.
inline constexpr char NoError[] = "no error";
// The same, as the tests of rules name it: what a call that accepts its input returns.
inline constexpr const char* Valid = NoError;

// The text DescribeError makes of what call raised (UTF-8), or NoError when it returns normally.
// Exceptions that are not std::exception escape.
template <typename Call>
std::string ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return ToUtf8(DescribeError(error));
  }
  return NoError;
}

// True when text is prefix + " (Windows error " + a decimal number + ")."
inline bool IsWindowsError(const std::string& text, const std::string& prefix) {
  const std::string lead = prefix + " (Windows error ";
  if (text.rfind(lead, 0) != 0) return false;
  const std::string rest = text.substr(lead.size());
  const size_t close = rest.find(").");
  if (close == std::string::npos || close == 0 || close + 2 != rest.size()) return false;
  return rest.find_first_not_of("0123456789") == close;
}

}  // namespace vexa::test
