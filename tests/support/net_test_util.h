// Small helpers shared by the transport, download and end-to-end tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexa::test {

// The value of the environment variable name, or empty when it is not set. The end-to-end scripts
// hand their servers' addresses and files to the test programs this way.
inline std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// True when no handle to the file is open anywhere (an open without sharing succeeds).
bool NoHandleOpen(const std::filesystem::path& path);

}  // namespace vexa::test
