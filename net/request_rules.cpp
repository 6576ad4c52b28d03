#include "net/request_rules.h"

#include "core/errors.h"
#include "core/text.h"

namespace vexa {
namespace {

constexpr char MustBeHttpsMessage[] = "The download source must be HTTPS.";

// The one plain-HTTP exception: a test server on the loopback address, written exactly so.
constexpr std::wstring_view LoopbackHost = L"127.0.0.1";

template <typename Char>
std::optional<uint64_t> DecimalOf(std::basic_string_view<Char> text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (const Char c : text) {
    if (c < Char('0') || c > Char('9')) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - Char('0'));
  }
  return value;
}

}  // namespace

void CheckTransportRules(const BaseUrlParts& url) {
  if (!url.secure && url.host != LoopbackHost) ThrowError(MustBeHttpsMessage);
  // Http::Get appends its target directly, so "/game" without the final slash would ask for
  // "/gamemanifest.json".
  if (url.path.empty() || url.path.back() != L'/') ThrowError(MustBeHttpsMessage);
}

std::wstring RequestHeaderText(uint64_t start, std::optional<uint64_t> end) {
  std::wstring text = L"Cache-Control: no-cache\r\nAccept-Encoding: identity\r\n";
  if (start != 0 || end.has_value()) {
    text += L"Range: bytes=" + std::to_wstring(start) + L"-";
    // Start 100 and end 200 give "bytes=100-199". A given end must be above 0, or the subtraction
    // wraps around.
    if (end.has_value()) text += std::to_wstring(*end - 1);
    text += L"\r\n";
  }
  return text;
}

std::string ExpectedContentRange(uint64_t start, uint64_t end, uint64_t size) {
  return "bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/" + std::to_string(size);
}

std::optional<uint64_t> ParseDecimal(std::wstring_view text) { return DecimalOf(text); }
std::optional<uint64_t> ParseDecimal(std::string_view text) { return DecimalOf(text); }

bool EqualsIgnoringAsciiCase(std::wstring_view actual, std::string_view expected) {
  if (actual.size() != expected.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    const wchar_t wanted = static_cast<unsigned char>(expected[i]);
    if (LowerAscii(actual[i]) != LowerAscii(wanted)) return false;
  }
  return true;
}

std::wstring_view TrimHeaderValue(std::wstring_view value) {
  while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == L' ' || value.back() == L'\t')) value.remove_suffix(1);
  return value;
}

}  // namespace vexa
