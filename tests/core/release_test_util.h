// Helpers of the tests of platform-free code: error texts and release documents.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa::test {

// The text a user would see for what the call raised (DescribeError, as UTF-8), or
// "no error" when it returned normally. Exceptions that are not std::exception escape.
std::string ErrorText(const std::function<void()>& call);

// The generic text for JSON library errors.
inline constexpr char InvalidRecordText[] = "The release list or local installation record is invalid.";

// A digest text made of one repeated hexadecimal character.
std::string FakeDigest(char hex = 'a');

// A valid release list: schema 2, product "vexa", version "1.0.0" and the ten required files
// (size 1 each).
nlohmann::json ValidReleaseDocument();
nlohmann::json FileEntry(std::string_view path, uint64_t size = 1, std::string_view sha256 = {});

}  // namespace vexa::test
