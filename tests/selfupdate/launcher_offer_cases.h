// The launcher sections of the offer tests, shared by the route through StartSelfUpdate (Windows)
// and the route through the platform-free reader alone (both builds).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexa::test::offer {

using nlohmann::json;

inline const std::string Digest(64, 'a');
constexpr char UpToDate[] = "up to date";
// The launcher is located (and hashed) only for a newer, well-formed offer.
constexpr char Newer[] = "newer: the launcher would be hashed";
constexpr char InvalidInfo[] = "The launcher download information is invalid.";
constexpr char InvalidVersion[] = "The launcher version in the release list is invalid.";
constexpr char InvalidRecord[] = "The release list or local installation record is invalid.";
constexpr char MissingSection[] = "The download server is missing the launcher release information.";

// Lists are parsed from text, as the release list is: a non-negative integer is then stored as
// an unsigned number, a negative one or a fraction is not.
inline json ListWith(const std::string& launcherText) {
  return json::parse(R"({"schema":2,"product":"vexa","launcher":)" + launcherText + "}");
}

inline std::string Section(const std::string& version, const std::string& sizeText, const std::string& digestText) {
  return R"({"version":")" + version + R"(","size":)" + sizeText + R"(,"sha256":)" + digestText + "}";
}

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct Case {
  const char* name;
  json list;
  const char* expected;
};

// An equal or older listed version is no offer, whatever else the section holds.
inline std::vector<Case> NeverMovesToAnEqualOrOlderVersionAndThenReadsNothingElse() {
  const std::string digest = Quoted(Digest);
  return {
      {"equal, bad size and digest", ListWith(Section("1.1.1", R"("x")", R"("X")")), UpToDate},
      {"equal, no size or digest", ListWith(R"({"version":"1.1.1"})"), UpToDate},
      {"equal with leading zeros", ListWith(Section("01.1.1", "0", digest)), UpToDate},
      {"equal, zero-padded parts", ListWith(R"({"version":"001.001.001"})"), UpToDate},
      {"older patch", ListWith(Section("1.1.0", "10", digest)), UpToDate},
      {"older major", ListWith(Section("0.9.9", "10", digest)), UpToDate},
      {"older minor, newer patch", ListWith(Section("1.0.999", "10", digest)), UpToDate},
  };
}

// Version parts compare as numbers.
inline std::vector<Case> ComparesVersionPartsAsNumbers() {
  const std::string digest = Quoted(Digest);
  return {
      {"1.01.2", ListWith(Section("1.01.2", "10", digest)), Newer},
      {"1.1.2", ListWith(Section("1.1.2", "10", digest)), Newer},
      {"1.2.0", ListWith(Section("1.2.0", "10", digest)), Newer},
      {"1.10.0 is above 1.9", ListWith(Section("1.10.0", "10", digest)), Newer},
      {"2.0.0", ListWith(Section("2.0.0", "10", digest)), Newer},
  };
}

// The size and digest of a newer build, each within its rule or refused.
inline std::vector<Case> ChecksSizeAndDigestOfANewerBuild() {
  const std::string digest = Quoted(Digest);
  auto newer = [](const std::string& size, const std::string& digestText) {
    return ListWith(Section("1.1.2", size, digestText));
  };
  return {
      {"size 1", newer("1", digest), Newer},
      {"size 134,217,728", newer("134217728", digest), Newer},
      {"size 0", newer("0", digest), InvalidInfo},
      {"size -1", newer("-1", digest), InvalidInfo},
      {"size 1.5", newer("1.5", digest), InvalidInfo},
      {"size 2.0, a fraction", newer("2.0", digest), InvalidInfo},
      {"size 1e3, a fraction", newer("1e3", digest), InvalidInfo},
      {"size 134,217,729", newer("134217729", digest), InvalidInfo},
      {"size above 64 bits", newer("18446744073709551616", digest), InvalidInfo},
      {"size 1e30, no 64-bit integer", newer("1e30", digest), InvalidInfo},
      {"size -3e34, no 64-bit integer", newer("-3e34", digest), InvalidInfo},
      {"digest with a capital", newer("10", Quoted(std::string(63, 'a') + "A")), InvalidInfo},
      {"digest of 63 characters", newer("10", Quoted(std::string(63, 'a'))), InvalidInfo},
      {"digest of 65 characters", newer("10", Quoted(std::string(65, 'a'))), InvalidInfo},
      {"digest with a g", newer("10", Quoted(std::string(63, 'a') + "g")), InvalidInfo},
      {"size as a string", newer(R"("10")", digest), InvalidRecord},
      {"size as true", newer("true", digest), InvalidRecord},
      {"digest as a number", newer("10", "5"), InvalidRecord},
      {"no size", ListWith(R"({"version":"1.1.2","sha256":)" + digest + "}"), InvalidRecord},
      {"no digest", ListWith(R"({"version":"1.1.2","size":10})"), InvalidRecord},
  };
}

// A missing or malformed section.
inline std::vector<Case> RefusesAMissingOrMalformedSection() {
  return {
      {"no launcher key", json::parse(R"({"schema":2,"product":"vexa"})"), MissingSection},
      {"list is an array", json::parse("[1,2]"), MissingSection},
      {"section is a string", ListWith(R"("1.2.0")"), InvalidRecord},
      {"no version", ListWith(R"({"size":10})"), InvalidRecord},
      {"version as a number", ListWith(R"({"version":112})"), InvalidRecord},
      {"two-part version", ListWith(Section("1.2", "10", Quoted(Digest))), InvalidVersion},
      {"four-digit part", ListWith(R"({"version":"1000.0.0"})"), InvalidVersion},
  };
}

// Every case above, with the test it belongs to.
inline std::vector<std::pair<const char*, std::vector<Case>>> AllCases() {
  return {
      {"equal or older", NeverMovesToAnEqualOrOlderVersionAndThenReadsNothingElse()},
      {"numbers", ComparesVersionPartsAsNumbers()},
      {"size and digest", ChecksSizeAndDigestOfANewerBuild()},
      {"section", RefusesAMissingOrMalformedSection()},
  };
}

}  // namespace vexa::test::offer
