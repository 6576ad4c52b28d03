// Release paths: the path rules and their escaping into request paths.
// Properties: an allowed path is 1 to 240 allowed bytes in non-empty components and is judged
// the same in any letter case; a refusal names bytes inside the path (a refused byte, or a whole
// name between slashes); escaping never leaves a space, parenthesis or plus sign, keeps
// every other byte as one unit of the same value, and unescaping gives the path back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/path_rules.h"
#include "core/text.h"
#include "fuzz/fuzz_support.h"
#include "net/escape_url.h"

namespace {

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The request path back to the bytes it was made from; "%" with two upper-case hex digits is
// one escaped byte.
std::string Unescape(std::wstring_view escaped) {
  std::string bytes;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == L'%' && i + 2 < escaped.size() && HexValue(escaped[i + 1]) >= 0 && HexValue(escaped[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(escaped[i + 1]) * 16 + HexValue(escaped[i + 2]));
      i += 2;
    } else {
      bytes += static_cast<char>(escaped[i]);
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  const std::string_view path = fuzz::AsText(data, size);
  const std::string lower = ToLowerAscii(path);

  const bool allowed = IsAllowedReleasePath(path);
  VEXA_CHECK(allowed == IsAllowedReleasePath(lower));
  VEXA_CHECK(allowed == IsAllowedReleasePath(ToUpperAscii(path)));
  const std::optional<PathRefusal> refusal = CheckReleasePath(path);
  VEXA_CHECK(refusal.has_value() == !allowed);
  VEXA_CHECK(refusal == CheckReleasePath(lower) && refusal == CheckReleasePath(ToUpperAscii(path)));
  if (refusal) {
    VEXA_CHECK(refusal->offset <= path.size() && refusal->length <= path.size() - refusal->offset);
    const std::string_view named = path.substr(refusal->offset, refusal->length);
    switch (refusal->rule) {
      case PathRule::Length:
        VEXA_CHECK(named == path && (path.empty() || path.size() > MaxReleasePathBytes));
        break;
      case PathRule::Character:
        VEXA_CHECK(named.size() == 1 && !IsAllowedReleasePath("content/" + std::string(named) + ".txt"));
        break;
      case PathRule::TopLevel:
        VEXA_CHECK(named == path && path.find('/') == std::string_view::npos);
        break;
      default:
        // One whole name: slashes (or the ends of the path) on both sides, none inside.
        VEXA_CHECK(named.find('/') == std::string_view::npos);
        VEXA_CHECK(refusal->offset == 0 || path[refusal->offset - 1] == '/');
        VEXA_CHECK(refusal->offset + refusal->length == path.size() || path[refusal->offset + refusal->length] == '/');
        break;
    }
  }
  if (allowed) {
    VEXA_CHECK(!path.empty() && path.size() <= 240);
    VEXA_CHECK(path.front() != '/' && path.back() != '/' && path.find("//") == std::string_view::npos);
    VEXA_CHECK(path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-+()/") ==
               std::string_view::npos);
    VEXA_CHECK(lower.starts_with("bin/") || lower.starts_with("cfg/") || lower.starts_with("content/") ||
               lower == "starfoldascend.exe" || lower == "starfoldascend-sp.exe");
  }
  (void)IsServerOnlyFile(lower);
  if (IsPreservedConfigFile(lower)) VEXA_CHECK(lower.starts_with("cfg/"));

  // Escaping works on any bytes, not only on allowed paths; the escapes are never ambiguous
  // because "%" itself is kept only where the path had it.
  const std::wstring escaped = EscapeUrlPath(path);
  for (const wchar_t c : escaped) {
    VEXA_CHECK(c != L' ' && c != L'(' && c != L')' && c != L'+');
    VEXA_CHECK(static_cast<uint32_t>(c) <= 0xFF);
  }
  size_t specials = 0;
  for (const char c : path) specials += (c == ' ' || c == '(' || c == ')' || c == '+') ? 1 : 0;
  VEXA_CHECK(escaped.size() == path.size() + 2 * specials);
  if (path.find('%') == std::string_view::npos) VEXA_CHECK(Unescape(escaped) == path);
  if (allowed) VEXA_CHECK(escaped.find_first_not_of(L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/%") ==
                          std::wstring::npos);
  return 0;
}
