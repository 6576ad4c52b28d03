/*
 * Builds the names and the live record that describe a release under the record folder, and reads
 * both back. The name builders put one of three suffixes after the decimal serial, and
 * ReadRecordName accepts just that form. LiveRecordText and ParseLiveRecord are the matching pair
 * for the JSON text, where UtcText adds a readable time that parsing ignores in favour of the
 * number.
 */
#include "tools/publish/upload/release_record.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "net/request_rules.h"

namespace vexa::publish {
namespace {

constexpr std::string_view ListSuffix = ".json";
constexpr std::string_view SignatureSuffix = ".json.sig";
constexpr std::string_view LiveSuffix = ".live.json";

// A serial as a record name writes it: decimal, without leading zeros.
std::optional<uint64_t> SerialText(std::string_view text) {
  // Keeps one spelling for each serial, the one std::to_string writes: "0" and "12" pass, "012"
  // does not.
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  return ParseDecimal(text);
}

}  // namespace

std::string RecordListName(uint64_t serial) { return RecordFolder + std::to_string(serial) + std::string(ListSuffix); }
std::string RecordSignatureName(uint64_t serial) {
  return RecordFolder + std::to_string(serial) + std::string(SignatureSuffix);
}
std::string LiveRecordName(uint64_t serial) { return RecordFolder + std::to_string(serial) + std::string(LiveSuffix); }

std::optional<RecordName> ReadRecordName(std::string_view name) {
  if (!name.starts_with(RecordFolder)) return std::nullopt;
  name.remove_prefix(std::string_view(RecordFolder).size());
  // The list suffix must come last because ".live.json" also ends with it: tried first,
  // "12.live.json" would leave "12.live", which is no serial, and the name would be refused.
  for (const auto& [suffix, kind] : {std::pair{LiveSuffix, RecordKind::Live}, std::pair{SignatureSuffix, RecordKind::Signature},
                                     std::pair{ListSuffix, RecordKind::List}}) {
    if (!name.ends_with(suffix)) continue;
    if (const std::optional<uint64_t> serial = SerialText(name.substr(0, name.size() - suffix.size()))) {
      return RecordName{*serial, kind};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string LiveRecordText(const LiveRecord& record) {
  nlohmann::ordered_json text = {{"serial", record.serial},     {"version", record.version},
                                 {"listSha256", record.listSha256}, {"live", UtcText(record.liveSince)},
                                 {"liveSince", record.liveSince}, {"maxAge", record.maxAge}};
  // Written only when true; ParseLiveRecord takes a missing key as false.
  if (record.foundLive) text["foundLive"] = true;
  return text.dump(2) + "\n";
}

std::optional<LiveRecord> ParseLiveRecord(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // ends as none.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  const auto serial = document.find("serial");
  const auto version = document.find("version");
  const auto digest = document.find("listSha256");
  const auto since = document.find("liveSince");
  const auto maxAge = document.find("maxAge");
  // A negative serial or maxAge is refused, while liveSince may be any integer, so a time before
  // 1970 still reads back.
  if (serial == document.end() || !serial->is_number_unsigned() || version == document.end() || !version->is_string() ||
      digest == document.end() || !digest->is_string() || since == document.end() || !since->is_number_integer() ||
      maxAge == document.end() || !maxAge->is_number_unsigned()) {
    return std::nullopt;
  }
  LiveRecord record{serial->get<uint64_t>(), version->get<std::string>(), digest->get<std::string>(),
                    since->get<int64_t>(), maxAge->get<uint64_t>()};
  if (const auto found = document.find("foundLive"); found != document.end() && found->is_boolean()) {
    record.foundLive = found->get<bool>();
  }
  return record;
}

std::string UtcText(int64_t secondsSince1970) {
  const time_t time = static_cast<time_t>(secondsSince1970);
  std::tm parts{};
  gmtime_r(&time, &parts);
  // A four-digit year needs 20 characters and the terminator; 0 gives "1970-01-01T00:00:00Z".
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace vexa::publish
