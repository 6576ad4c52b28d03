// The engine's error vocabulary, the one mapping from exceptions to user text, and the text
// conversions.
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "core/text.h"

namespace vexa {
namespace {

std::string MessageOf(void (*raise)()) {
  try {
    raise();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(nothing raised)";
}

TEST(Errors, WindowsErrorCodeSuffixClosesTheSentence) {
  EXPECT_EQ(MessageOf([] { ThrowWindowsErrorCode("Unable to lock", 4294967295u); }),
            "Unable to lock (Windows error 4294967295).");
}

TEST(Errors, HttpStatusNamesTheFile) {
  EXPECT_EQ(MessageOf([] { ThrowHttpStatusError(302, "manifest.json"); }),
            "The game download server returned HTTP 302 for manifest.json.");
  EXPECT_EQ(MessageOf([] { ThrowHttpStatusError(404, "bin/client.dll"); }),
            "The game download server returned HTTP 404 for bin/client.dll.");
}

TEST(Errors, TransferFaultsKeepTheTextAndCarryTheirKind) {
  try {
    ThrowHttpStatusError(503, "content/a.vpk", 7);
    FAIL();
  } catch (const TransferFault& fault) {
    EXPECT_STREQ(fault.what(), "The game download server returned HTTP 503 for content/a.vpk.");
    EXPECT_EQ(fault.kind(), FaultKind::HttpStatus);
    EXPECT_EQ(fault.status(), 503u);
    EXPECT_EQ(fault.retryAfterSeconds(), 7u);
    EXPECT_EQ(DescribeError(fault), L"The game download server returned HTTP 503 for content/a.vpk.");
  }
  try {
    ThrowHttpStatusError(404, "bin/client.dll");
    FAIL();
  } catch (const TransferFault& fault) {
    EXPECT_EQ(fault.status(), 404u);
    EXPECT_EQ(fault.retryAfterSeconds(), std::nullopt);
  }
  try {
    ThrowTransferFaultCode(FaultKind::TimedOut, "The download was interrupted", 12002);
    FAIL();
  } catch (const TransferFault& fault) {
    EXPECT_STREQ(fault.what(), "The download was interrupted (Windows error 12002).");
    EXPECT_EQ(fault.kind(), FaultKind::TimedOut);
    EXPECT_EQ(fault.status(), 0u);
  }
}

TEST(Errors, CheckCancelledPrefersThePause) {
  CancelFlag cancel{false};
  std::atomic<bool> stop{false};
  EXPECT_NO_THROW(CheckCancelled(cancel));
  EXPECT_NO_THROW(CheckCancelled(cancel, &stop));
  stop = true;
  try {
    CheckCancelled(cancel, &stop);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Another download in this update stopped.");
  }
  cancel = true;
  try {
    CheckCancelled(cancel, &stop);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Paused. Your downloads will continue when you retry.");
  }
}

TEST(DescribeError, FileSystemErrorsShowOnlyTheCode) {
  const std::filesystem::filesystem_error positive("remove", "C:\\secret\\path",
                                                   std::error_code(32, std::system_category()));
  EXPECT_EQ(DescribeError(positive),
            L"Windows could not access a game file (error 32). Check permissions and free space.");
  const std::filesystem::filesystem_error negative("status", std::error_code(-7, std::system_category()));
  EXPECT_EQ(DescribeError(negative),
            L"Windows could not access a game file (error -7). Check permissions and free space.");
}

// The text DescribeError gives for what the call raises; the call must raise a JSON error.
std::wstring DescribedJsonError(void (*raise)()) {
  try {
    raise();
  } catch (const nlohmann::json::exception& error) {
    return DescribeError(error);
  }
  ADD_FAILURE() << "the call raised no JSON error";
  return L"";
}

TEST(DescribeError, JsonLibraryErrorsBecomeTheInvalidRecordMessage) {
  const std::wstring invalid = L"The release list or local installation record is invalid.";
  // Told apart by their type, never by their text: an engine message that merely looks like one
  // keeps its own text.
  EXPECT_EQ(DescribeError(std::runtime_error("[json.exception.type_error.302] x")), L"[json.exception.type_error.302] x");
  EXPECT_EQ(DescribeError(std::runtime_error("[json.exceptio")), L"[json.exceptio");
  EXPECT_EQ(DescribedJsonError([] { const auto parsed = nlohmann::json::parse("{not json"); }), invalid);
  EXPECT_EQ(DescribedJsonError([] { (void)nlohmann::json::object().at("files"); }), invalid);
  EXPECT_EQ(DescribedJsonError([] { (void)nlohmann::json("text").get<uint64_t>(); }), invalid);
  // Every kind the library raises, whatever its text.
  EXPECT_EQ(DescribeError(nlohmann::json::out_of_range::create(401, "index 3 is out of range", nullptr)), invalid);
  EXPECT_EQ(DescribeError(nlohmann::json::other_error::create(501, "unsuccessful", nullptr)), invalid);
}

TEST(DescribeError, KeepsOtherMessagesWithTheirCharacters) {
  EXPECT_EQ(DescribeError(std::runtime_error("Caf\xc3\xa9 \xe2\x80\xa6")), L"Caf\u00e9 \u2026");
}

TEST(Text, ToLowerAsciiLowersOnlyAsciiCapitals) {
  EXPECT_EQ(ToLowerAscii("Bin/Client_2.DLL"), "bin/client_2.dll");
  EXPECT_EQ(ToLowerAscii("\xc3\x89Z@[`{"), "\xc3\x89z@[`{");
}

// Malformed UTF-8 becomes U+FFFD where the Windows build's conversion puts it (as run under
// Wine); the host build's own conversion follows it, and the differential check compares them.
TEST(Text, ToWideReplacesMalformedInputLikeTheWindowsConversion) {
  struct Case {
    const char* name;
    std::string bytes;
    std::wstring wide;
  };
  const Case cases[] = {
      {"valid four bytes", "\xf0\x9f\x9a\x80", L"\U0001F680"},
      {"highest code point", "\xf4\x8f\xbf\xbf", L"\U0010FFFF"},
      {"no lead byte", "\x80\xbf", L"\uFFFD\uFFFD"},
      {"lead never used", "\xc1\xbf\xf5\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead before ASCII", "\xc3" "Ax\xe2\x82" "Ay", L"\uFFFDAx\uFFFDAy"},
      {"cut at the end", "ab\xe2\x82", L"ab\uFFFD"},
      // A sequence cut short by the end takes the rest of the text, ASCII included.
      {"cut at the end before ASCII", "a\xf0\x9f" "A", L"a\uFFFD"},
      // Overlong forms, surrogates and values above U+10FFFF are refused at the first
      // continuation byte, which belongs to the replacement; later bytes are replaced one by one.
      {"overlong three bytes", "\xe0\x9f\xbf", L"\uFFFD\uFFFD"},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", L"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "x\xed\xa0\x80y", L"x\uFFFD\uFFFDy"},
      {"above U+10FFFF", "\xf4\x90\x80\x80z", L"\uFFFD\uFFFD\uFFFDz"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToWide(c.bytes), c.wide) << c.name;
}

TEST(Text, ToWideAndBack) {
  EXPECT_EQ(ToWide(""), L"");
  EXPECT_EQ(ToWide("Starfold \xe2\x80\xa6"), L"Starfold \u2026");
  EXPECT_EQ(ToUtf8(L"\u00e9\U0001F680"), "\xc3\xa9\xf0\x9f\x9a\x80");
}

}  // namespace
}  // namespace vexa
