// What the fuzz targets and the differential check share: how raw input bytes become a reader's
// arguments, and a property check that stops the run with the broken property's text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunker.h"

namespace vexa::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A little-endian unsigned number from the first eight bytes (missing bytes count as 0), which
// are then taken off the input.
inline uint64_t TakeUint64(std::string_view& bytes) {
  uint64_t value = 0;
  const size_t count = bytes.size() < 8 ? bytes.size() : 8;
  for (size_t i = 0; i < count; ++i) value |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  bytes.remove_prefix(count);
  return value;
}

// Wide-text readers receive the input as UTF-16LE code units: each pair of bytes becomes one
// wchar_t of that value, on every platform, so that a 32-bit wchar_t holds exactly what a
// Windows one would. An odd last byte is dropped.
inline std::wstring WideUnits(std::string_view bytes) {
  std::wstring units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<wchar_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return units;
}

// A command line: the program path, then the input's code units split at every U+0000 (an
// empty input is the program path alone).
inline std::vector<std::wstring> CommandArguments(std::string_view bytes) {
  std::vector<std::wstring> arguments{L"VEXA-Launcher.exe"};
  const std::wstring units = WideUnits(bytes);
  if (units.empty()) return arguments;
  size_t start = 0;
  for (;;) {
    const size_t end = units.find(L'\0', start);
    arguments.push_back(units.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return arguments;
}

// Chunker parameters small enough for cuts to fall inside short inputs: minimum 64 << (choice & 3),
// average four times that, maximum four times the average, normalisation (choice >> 2) & 3.
inline ChunkerParameters SmallChunkerParameters(uint8_t choice) {
  const uint32_t minimum = 64u << (choice & 3);
  return ChunkerParameters{minimum, minimum * 4, minimum * 16, (choice >> 2) & 3u};
}

// The frame reader's input: the length the frame must decode to, 1 + (the first three bytes,
// little-endian, modulo 262,144: up to the default largest chunk), then the frame. The three bytes
// are taken off the input.
inline size_t TakeFrameLength(std::string_view& bytes) {
  uint32_t value = 0;
  const size_t count = bytes.size() < 3 ? bytes.size() : 3;
  for (size_t i = 0; i < count; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  bytes.remove_prefix(count);
  return 1 + value % 262144;
}

[[noreturn]] inline void PropertyBroken(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
  std::abort();
}

}  // namespace vexa::fuzz

// Stops the run (libFuzzer saves the input) when the property does not hold.
#define VEXA_CHECK(property) \
  ((property) ? (void)0 : ::vexa::fuzz::PropertyBroken(#property, __FILE__, __LINE__))
