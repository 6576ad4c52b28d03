// Byte counts the tests write sizes with. Platform-free.
#pragma once

#include <cstdint>

namespace vexa::test {

inline constexpr uint64_t KiB = 1024;
inline constexpr uint64_t MiB = 1024 * KiB;

}  // namespace vexa::test
