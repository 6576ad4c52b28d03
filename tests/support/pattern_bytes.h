// Test file contents that differ at every offset and between seeds, so that a byte written at
// the wrong place or taken from the wrong file is found by the comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vexa::test {

std::string PatternBytes(uint64_t size, uint64_t seed = 0);

// Whether the file holds exactly PatternBytes(size, seed), compared block by block without
// holding either in memory (large buffers are slow to come by under Wine).
::testing::AssertionResult HoldsPattern(const std::filesystem::path& path, uint64_t size, uint64_t seed = 0);

}  // namespace vexa::test
