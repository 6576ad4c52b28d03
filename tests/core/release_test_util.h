// Helpers of the tests of platform-free code: release documents and the JSON error text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa::test {

// The generic text for JSON library errors.
inline constexpr char InvalidRecordText[] = "The release list or local installation record is invalid.";

// A digest text made of one repeated hexadecimal character.
std::string FakeDigest(char hex = 'a');

// A valid release list: schema 2, product "vexa", version "1.0.0" and the ten required files
// (size 1 each).
nlohmann::json ValidReleaseDocument();
nlohmann::json FileEntry(std::string_view path, uint64_t size = 1, std::string_view sha256 = {});

}  // namespace vexa::test
