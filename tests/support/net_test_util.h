// Small helpers shared by the transport, download and end-to-end tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace vexa::test {

// The value of the environment variable name, or empty when it is not set. The end-to-end scripts
// hand their servers' addresses and files to the test programs this way.
inline std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The message of the runtime error raised by call, or none when it returns.
template <typename Call>
std::optional<std::string> ErrorOf(Call&& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// True when text is prefix + " (Windows error " + a decimal number + ")."
inline bool IsWindowsError(const std::optional<std::string>& text, const std::string& prefix) {
  if (!text) return false;
  const std::string lead = prefix + " (Windows error ";
  if (text->rfind(lead, 0) != 0) return false;
  const std::string rest = text->substr(lead.size());
  const size_t close = rest.find(").");
  if (close == std::string::npos || close == 0 || close + 2 != rest.size()) return false;
  return rest.find_first_not_of("0123456789") == close;
}

// True when no handle to the file is open anywhere (an open without sharing succeeds).
bool NoHandleOpen(const std::filesystem::path& path);

}  // namespace vexa::test
