// Byte counts as the detail line shows them.
#include <gtest/gtest.h>

#include "core/byte_size.h"

namespace vexa {
namespace {

struct ByteSizeCase {
  uint64_t bytes;
  const wchar_t* text;
};

class FormatByteSizeTest : public testing::TestWithParam<ByteSizeCase> {};

TEST_P(FormatByteSizeTest, ShowsTheCountInItsUnit) {
  EXPECT_EQ(FormatByteSize(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatByteSizeTest,
    testing::Values(ByteSizeCase{0, L"0 B"}, ByteSizeCase{1, L"1 B"}, ByteSizeCase{1023, L"1023 B"},
                    ByteSizeCase{1024, L"1.0 KiB"}, ByteSizeCase{1536, L"1.5 KiB"},
                    // Below 1024 before rounding, so it stays in KiB.
                    ByteSizeCase{1048575, L"1024.0 KiB"}, ByteSizeCase{1048576, L"1.0 MiB"},
                    ByteSizeCase{5ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024, L"5.5 GiB"},
                    ByteSizeCase{1099511627776ull, L"1.0 TiB"},
                    // TiB is the largest unit.
                    ByteSizeCase{1ull << 60, L"1048576.0 TiB"},
                    ByteSizeCase{UINT64_MAX, L"16777216.0 TiB"}));

}  // namespace
}  // namespace vexa
