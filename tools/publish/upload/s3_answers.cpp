/*
 * Reads the few parts of an object store's XML answers that are needed, and escapes text for its
 * URLs. Element finds a tag by plain text search and Decoded resolves the entities in what it
 * returns; both parsers are built on these two. A listing that cannot be read in full raises an
 * error, whereas an unreadable error answer just leaves fields empty or undecoded. Escaped serves
 * both URL forms, which differ only in whether a slash is kept.
 */
#include "tools/publish/upload/s3_answers.h"

#include <optional>

#include "core/errors.h"
#include "net/request_rules.h"

namespace vexa::publish {
namespace {

// The text of the first <tag>...</tag> in xml from start; none when there is none. end is set
// past the closing tag.
std::optional<std::string_view> Element(std::string_view xml, std::string_view tag, size_t start, size_t* end = nullptr) {
  // Matches only a tag without attributes, and the text runs to the first closing tag, so an
  // element nested in one of the same name would be cut short.
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const size_t begin = xml.find(open, start);
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t inner = begin + open.size();
  const size_t finish = xml.find(close, inner);
  if (finish == std::string_view::npos) return std::nullopt;
  if (end != nullptr) *end = finish + close.size();
  return xml.substr(inner, finish - inner);
}

// XML text with its five entities and numeric character references (ASCII) decoded; none for an
// entity it does not know.
std::optional<std::string> Decoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      decoded += text[i];
      continue;
    }
    const size_t semicolon = text.find(';', i);
    // Without a semicolon the entity is empty, matches nothing and is refused below, so i is never
    // set to npos.
    const std::string_view entity = text.substr(i + 1, semicolon == std::string_view::npos ? 0 : semicolon - i - 1);
    char c = 0;
    if (entity == "amp") c = '&';
    else if (entity == "lt") c = '<';
    else if (entity == "gt") c = '>';
    else if (entity == "quot") c = '"';
    else if (entity == "apos") c = '\'';
    else if (entity.size() >= 2 && entity[0] == '#') {
      const bool hex = entity[1] == 'x';
      unsigned value = 0;
      for (const char d : entity.substr(hex ? 2 : 1)) {
        const int digit = (d >= '0' && d <= '9') ? d - '0' : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10 : -1;
        // Checking value before it is multiplied keeps it small however many digits follow; 0x100
        // lies outside ASCII and marks the reference as refused. "&#x41;" gives 4, then 4 * 16 + 5
        // - 4 = 65, which is 'A'.
        if (digit < 0 || value > 0x7F) {
          value = 0x100;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
      }
      if (value > 0 && value <= 0x7F) c = static_cast<char>(value);
    }
    // Zero stands for "not decoded", so "&#0;" is refused along with unknown entities.
    if (c == 0) return std::nullopt;
    decoded += c;
    // Resumes after the semicolon, so decoded text is not decoded again: "&amp;lt;" becomes
    // "&lt;", not "<".
    i = semicolon;
  }
  return decoded;
}

std::string Escaped(std::string_view text, bool keepSlash) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : text) {
    // Unsigned, so that a byte above 0x7F gives a table index from 0 to 15 after the shift: 0xC3
    // becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~' || (keepSlash && c == '/')) {
      escaped += c;
    } else {
      escaped += '%';
      escaped += Hex[byte >> 4];
      escaped += Hex[byte & 15];
    }
  }
  return escaped;
}

}  // namespace

S3ListingPage ParseS3Listing(std::string_view xml) {
  // The tag is left open because the root element may carry attributes such as a namespace.
  // Raising here keeps some other answer from passing as an empty listing.
  if (xml.find("<ListBucketResult") == std::string_view::npos) ThrowError("The object store's listing cannot be read.");
  S3ListingPage page;
  size_t position = 0;
  // Each match moves position past its closing tag, so the next search finds the following entry.
  while (const std::optional<std::string_view> contents = Element(xml, "Contents", position, &position)) {
    const std::optional<std::string_view> key = Element(*contents, "Key", 0);
    const std::optional<std::string_view> size = Element(*contents, "Size", 0);
    const std::optional<uint64_t> bytes = size ? ParseDecimal(*size) : std::nullopt;
    const std::optional<std::string> name = key && bytes ? Decoded(*key) : std::nullopt;
    // One entry without a readable key and size fails the whole page, so no stored file is
    // silently left out.
    if (!name) ThrowError("The object store's listing cannot be read.");
    page.objects.emplace_back(*name, *bytes);
  }
  page.truncated = Element(xml, "IsTruncated", 0).value_or("false") == "true";
  if (page.truncated) {
    const std::optional<std::string_view> token = Element(xml, "NextContinuationToken", 0);
    const std::optional<std::string> next = token ? Decoded(*token) : std::nullopt;
    // A truncated page must say where the next one starts; otherwise a partial listing could be
    // taken for the whole.
    if (!next || next->empty()) ThrowError("The object store's listing cannot be read.");
    page.nextToken = *next;
  }
  return page;
}

S3ErrorAnswer ParseS3Error(std::string_view xml) {
  S3ErrorAnswer answer;
  const std::optional<std::string_view> error = Element(xml, "Error", 0);
  // A body without an Error element, an empty one included, gives empty fields rather than an
  // exception.
  if (!error) return answer;
  // A part that cannot be decoded is shown as it came.
  const std::string_view code = Element(*error, "Code", 0).value_or("");
  const std::string_view message = Element(*error, "Message", 0).value_or("");
  answer.code = Decoded(code).value_or(std::string(code));
  answer.message = Decoded(message).value_or(std::string(message));
  return answer;
}

std::string S3EscapePath(std::string_view key) { return Escaped(key, /*keepSlash=*/true); }
std::string S3EscapeQueryValue(std::string_view value) { return Escaped(value, /*keepSlash=*/false); }

}  // namespace vexa::publish
