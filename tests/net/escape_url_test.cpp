// Release paths as request-path text.
#include "net/escape_url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vexa {
namespace {

// Compares EscapeUrlPath with expected wide text, one parameterised test for each pair of path and
// result.
struct EscapeCase {
  const char* path;
  const wchar_t* escaped;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its path instead
// of dumping the struct's bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << "\"" << c.path << "\""; }

class EscapeUrlPathTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeUrlPathTest, EscapesOnlySpaceParenthesesAndPlus) {
  EXPECT_EQ(EscapeUrlPath(GetParam().path), GetParam().escaped);
}

// Each escaped character grows to three: the six of "++  ()" become 18.
INSTANTIATE_TEST_SUITE_P(
    Paths, EscapeUrlPathTest,
    ::testing::Values(EscapeCase{"Game Data/(1)+x.txt", L"Game%20Data/%281%29%2Bx.txt"},
                      EscapeCase{"bin/engine.dll", L"bin/engine.dll"},
                      EscapeCase{"a_b-c.d/e*f/G9", L"a_b-c.d/e*f/G9"},
                      EscapeCase{"++  ()", L"%2B%2B%20%20%28%29"},
                      EscapeCase{"", L""},
                      EscapeCase{"caf\xC3\xA9", L"caf\u00C3\u00A9"}));  // bytes copied as units, not decoded

}  // namespace
}  // namespace vexa
