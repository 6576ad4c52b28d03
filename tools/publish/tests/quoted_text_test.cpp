// Paths and names in the tool's messages: quoted, with what would hide or break them escaped.
#include "tools/publish/common/quoted_text.h"

#include <gtest/gtest.h>

namespace vexa::publish {
namespace {

TEST(QuotedText, SpacesShowAndOnlyQuotesBackslashesAndControlBytesAreEscaped) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"releases/2026.12.1", "\"releases/2026.12.1\""},
      {"release ", "\"release \""},
      {" release", "\" release\""},
      {"", "\"\""},
      {"My Maps/(1) a+b.bsp", "\"My Maps/(1) a+b.bsp\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\games", "\"C:\\\\games\""},
      {"two\nlines\ttab\r", "\"two\\x0Alines\\x09tab\\x0D\""},
      {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
      {"del\x7F", "\"del\\x7F\""},
      {"caf\xC3\xA9.bsp", "\"caf\xC3\xA9.bsp\""},  // UTF-8 is kept as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(Quoted(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace vexa::publish
