// The verdict of each reader. A new reader is one function and one line in the table.
#include "fuzz/differential/verdicts.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_grammar.h"
#include "core/byte_size.h"
#include "core/check_record.h"
#include "core/chunk_index.h"
#include "core/chunker.h"
#include "core/constants.h"
#include "core/installed_record.h"
#include "core/packed_frame.h"
#include "core/packed_index.h"
#include "core/path_rules.h"
#include "core/release_list.h"
#include "core/signature_der.h"
#include "core/text.h"
#include "transfer/range_layout.h"
#include "transfer/resume_record.h"
#include "fuzz/fuzz_support.h"
#include "net/escape_url.h"
#include "selfupdate/launcher_section.h"
#include "selfupdate/launcher_version.h"
#include "ui/settings_text.h"

namespace vexa::differential {
namespace {

// Bytes as printable ASCII, every other byte (and the backslash) as \xNN.
std::string Bytes(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast has to come first, because plain char may be signed. A byte such as 0xE9 would then
    // be negative and hex[byte >> 4] would index before the table. As an unsigned value it gives
    // hex[14] and hex[9], so the text is \xe9.
    const auto byte = static_cast<uint8_t>(c);
    // Escaping the backslash as \x5c keeps a literal "\x41" in the input distinct from an escaped
    // byte, and escaping control bytes keeps a line feed from splitting the verdict.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

// Wide text as code points: printable ASCII as itself, everything else as \u{X}. A high
// surrogate followed by a low one is one code point on every platform, so UTF-16 (Windows) and
// UTF-32 (Linux) text of the same characters print alike.
std::string Wide(std::wstring_view text) {
  std::string out;
  // Large enough for the longest escape: three characters of prefix, eight hex digits, the closing
  // brace and the terminating zero make 13.
  char number[16];
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      const auto low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each surrogate carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, the same value a 32-bit wchar_t holds directly.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        // The low surrogate is already part of c, so it must be skipped or it would be printed a
        // second time.
        ++i;
      }
    }
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(number, sizeof(number), "\\u{%X}", static_cast<unsigned>(c));
      out += number;
    }
  }
  return out;
}

// The verdict of a call that either returns its value's text or raises.
template <typename Call>
std::string Judged(Call call) {
  // The JSON library's exceptions derive from std::exception, so their handler must stay first for
  // the two kinds to get different prefixes. Messages go through Bytes because they may quote
  // input, which must not break the line.
  try {
    return "ok " + call();
  } catch (const nlohmann::json::exception& error) {
    return "json-error " + Bytes(error.what());
  } catch (const std::exception& error) {
    return "error " + Bytes(error.what());
  } catch (...) {
    // Catching everything else turns even an unknown exception type into a verdict, so the batch
    // can go on to its next input.
    return "foreign-exception";
  }
}

// Shared by the release list and the installed record, so a release accepted by either reader is
// printed in one format.
std::string ReleaseText(const Release& release) {
  std::string out = "version=" + Wide(release.version) + " total=" + std::to_string(release.totalBytes) +
                    " client=" + (release.usesClientDirectory ? "1" : "0") + " files=";
  for (const auto& [key, entry] : release.entries) {
    out += Bytes(key) + ":" + Bytes(entry.path) + ":" + std::to_string(entry.size) + ":" + Bytes(entry.sha256) + ";";
  }
  return out;
}

// Every refusal with what it names; "malformed" when a JSON error ended the checks.
std::string RefusalsText(const ReleaseCheck& check) {
  std::string out;
  for (const ReleaseRefusal& r : check.refusals) {
    // Rules are printed as their enumerator values, so reordering the enumeration changes the
    // verdicts.
    out += std::to_string(static_cast<int>(r.rule)) + "(" + Bytes(r.key) + "=" + Bytes(r.value) + " n=" +
           std::to_string(r.count) + " " + Bytes(r.path) + " " + Bytes(r.otherPath) + (r.empty ? " empty" : "");
    // Written as rule@offset+length. A refusal of one byte at offset 8 under the rule with value 2
    // reads " path:2@8+1".
    if (r.entry.path) {
      out += " path:" + std::to_string(static_cast<int>(r.entry.path->rule)) + "@" +
             std::to_string(r.entry.path->offset) + "+" + std::to_string(r.entry.path->length);
    }
    out += std::string(r.entry.size ? " size" : "") + (r.entry.sizeLimit ? " limit" : "") + (r.entry.digest ? " digest" : "");
    out += ");";
  }
  return out + (check.malformed ? "malformed" : "");
}

// Judges the same text in two ways: through the calls that raise, then through CheckRelease, which
// returns its refusals as a value.
std::string ReleaseList(std::string_view input) {
  const std::string verdict = Judged([&] {
    // All three calls share one Judged, so if FileListText raises, the release text built before
    // it is dropped and only the error is reported.
    const nlohmann::json document = ParseReleaseText(input);
    std::string out = ReleaseText(ValidateRelease(document));
    return out + " list=" + Bytes(FileListText(document));
  });
  // Parsed again because the first document is local to the lambda, and may never have existed if
  // ParseReleaseText raised. Text that is not JSON yields a discarded value here instead of an
  // exception, and its verdict ends without a refusals part.
  const nlohmann::json document = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return verdict;
  return verdict + " | refusals " + Judged([&] { return RefusalsText(CheckRelease(document)); });
}

std::string InstalledRecord(std::string_view input) {
  return Judged([&] { return ReleaseText(ParseInstalledRecord(input)); });
}

std::string LauncherSection(std::string_view input) {
  // The version reader gets the raw input, not a field of the document, so this part is present
  // even when the input is not JSON.
  std::string out = "version " + Judged([&] {
    const LauncherVersionParts parts = ParseLauncherVersion(input);
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
  });
  const nlohmann::json document = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return out + " | not json";
  // The offer and the refusal are judged separately, so an exception from one call does not hide
  // the result of the other.
  out += " | offer " + Judged([&] {
    const std::optional<LauncherOffer> offer = ReadNewerLauncher(document, LauncherVersion);
    // The explicit std::string is needed because every return of the lambda must have the same
    // deduced type.
    if (!offer) return std::string("none");
    return Bytes(offer->version) + " " + Bytes(offer->entry.path) + " " + std::to_string(offer->entry.size) + " " +
           Bytes(offer->entry.sha256);
  });
  return out + " | refusal " + Judged([&] {
    const std::optional<LauncherRefusal> refusal = CheckLauncherSection(document, LauncherVersion).refusal;
    if (!refusal) return std::string("none");
    return std::to_string(static_cast<int>(refusal->rule)) + " " + Bytes(refusal->version) + " " + Bytes(refusal->size) +
           " " + Bytes(refusal->sha256);
  });
}

std::string Positions(const RangePositions& positions) {
  std::string out;
  for (const uint64_t position : positions) out += std::to_string(position) + ",";
  return out;
}

std::string ResumeRecord(std::string_view input) {
  // Each call removes its bytes from input, so these two statements must keep their order. In a
  // 20-byte input, bytes 0 to 7 are the size, 8 to 15 the staged length, and the last four the
  // record. Shorter inputs give zero for whatever is missing.
  const uint64_t size = fuzz::TakeUint64(input);
  const uint64_t stagedLength = fuzz::TakeUint64(input);
  const RangeBounds bounds = RangeBoundaries(size);
  std::string out = "bounds=";
  for (const uint64_t bound : bounds) out += std::to_string(bound) + ",";
  // Derived from the staged length alone, so these positions are reported whether or not the
  // record is accepted.
  const RangePositions fromLength = PositionsForLength(bounds, stagedLength);
  out += " fromLength=" + Positions(fromLength) + " done=" + std::to_string(BytesDone(bounds, fromLength));
  const std::optional<RangePositions> positions = ParseResumeRecord(input, bounds, stagedLength);
  if (!positions) return out + " record=none";
  // Formatting the accepted positions again puts the record's writer under the same comparison as
  // its parser.
  return out + " record=" + Positions(*positions) + " prefix=" + std::to_string(FinishedPrefix(bounds, *positions)) +
         " written=" + FormatResumeRecord(*positions);
}

std::string Settings(std::string_view input) {
  const StoredSettings stored = ParseSettingsText(input);
  // The quotes separate a stored path from an absent one: a path spelled none prints as "none" in
  // quotes, and an empty path as a bare pair of quotes.
  return std::string("installPath=") + (stored.installPath ? "\"" + Wide(*stored.installPath) + "\"" : "none") +
         " singlePlayer=" + (stored.singlePlayer ? "1" : "0") + " keys=" +
         std::to_string(ParseJsonObjectText(input).size());
}

std::string PathRules(std::string_view input) {
  // The two file checks get the lower-case copy, while the path rule and the escaping see the
  // original bytes. Escaping is reported for refused paths as well.
  const std::string lower = ToLowerAscii(input);
  return std::string("allowed=") + (IsAllowedReleasePath(input) ? "1" : "0") +
         " serverOnly=" + (IsServerOnlyFile(lower) ? "1" : "0") +
         " preserved=" + (IsPreservedConfigFile(lower) ? "1" : "0") + " escaped=" + Wide(EscapeUrlPath(input));
}

std::string CommandLine(std::string_view input) {
  // The same bytes are read twice, here as one wide text and below as arguments split at U+0000.
  // The bytes 31 00 32 00 are the text "12" here and one argument "12" there.
  const std::string id = "id " + Judged([&] { return std::to_string(ParseProcessId(fuzz::WideUnits(input))); });
  const std::vector<std::wstring> words = fuzz::CommandArguments(input);
  // These views point into words, which must stay alive and unchanged until ParseCommandLine has
  // returned.
  const std::vector<std::wstring_view> arguments(words.begin(), words.end());
  // Computed outside the Judged call, so the choice of box or console is reported even when the
  // command line is rejected.
  const std::string box = ReportsInUpdateBox(arguments) ? "box" : "console";
  return id + " | " + box + " " + Judged([&] {
    const Command command = ParseCommandLine(arguments);
    // Indexed by the numeric value of the mode, so the names must follow the enumerators' order
    // from zero, and a new mode needs its name here.
    static constexpr const char* modes[] = {"usage", "sync", "check-launcher", "apply", "clean", "play"};
    return std::string(modes[static_cast<int>(command.mode)]) + " path=\"" + Wide(command.path) + "\" url=\"" +
           Wide(command.releaseUrl) + "\" id=" + std::to_string(command.processId) + " old=" + Bytes(command.oldDigest) +
           " new=" + Bytes(command.newDigest) + " single=" + (command.singlePlayer ? "1" : "0") +
           " reopen=" + (command.reopen ? "1" : "0");
  });
}

// Only the first eight bytes count; an empty input formats zero.
std::string ByteSize(std::string_view input) { return Wide(FormatByteSize(fuzz::TakeUint64(input))); }

std::string Text(std::string_view input) {
  const std::wstring wide = ToWide(input);
  // Prints both conversions without requiring the second to restore the input, so text that does
  // not survive the round trip still has a verdict.
  return "wide=" + Wide(wide) + " back=" + Bytes(ToUtf8(wide));
}

std::string SignatureDer(std::string_view input) {
  const std::optional<EcdsaSignature> signature = ParseSignatureDer(input);
  if (!signature) return "none";
  const std::string raw(signature->begin(), signature->end());
  // Tells whether the encoder writes exactly the bytes the parser accepted; "other" is a verdict
  // to compare, not a failure.
  return "r||s=" + Bytes(raw) + " reencoded=" + (EncodeSignatureDer(*signature) == input ? "same" : "other");
}

// Input as for the chunker fuzz target: a byte choosing the parameters, then the stream (the fuzz
// target's two split bytes are part of the stream here).
std::string Chunks(std::string_view input) {
  // Needed before input[0] is read. A single byte passes and leaves an empty stream.
  if (input.empty()) return "empty";
  // A first byte of 5 gives minimum 64 << 1 = 128, average 512, maximum 2048 and normalization 1.
  const ChunkerParameters parameters = fuzz::SmallChunkerParameters(static_cast<uint8_t>(input[0]));
  input.remove_prefix(1);
  std::string out = "lengths=";
  for (const uint32_t length : ChunkLengths(std::as_bytes(std::span(input.data(), input.size())), parameters)) {
    out += std::to_string(length) + ",";
  }
  return out;
}

std::string ChunkIndexVerdict(std::string_view input) {
  const std::optional<ChunkIndex> index = ParseChunkIndex(std::as_bytes(std::span(input.data(), input.size())));
  if (!index) return "none";
  const ChunkerParameters& p = index->parameters;
  std::string out = "parameters=" + std::to_string(p.minSize) + "," + std::to_string(p.averageSize) + "," +
                    std::to_string(p.maxSize) + "," + std::to_string(p.normalization) +
                    " size=" + std::to_string(index->fileSize) + " chunks=";
  for (const ChunkRecord& chunk : index->chunks) {
    // Eight characters of the digest keep the line short while still exposing a differing digest
    // in practice.
    out += std::to_string(chunk.length) + ":" + DigestText(chunk.sha256).substr(0, 8) + ",";
  }
  return out;
}

std::string CheckRecordVerdict(std::string_view input) {
  const ParsedCheckRecord parsed = ParseCheckRecord(std::as_bytes(std::span(input.data(), input.size())));
  // Without a record the refusal's numeric value is the whole verdict; the reference below is
  // taken only once a record is known to exist.
  if (!parsed.record) return "refused=" + std::to_string(static_cast<int>(parsed.refusal));
  const CheckRecord& record = *parsed.record;
  std::string out = "folder=" + Bytes(record.folder) + " identity=" + std::to_string(record.folderIdentity.volumeSerial) +
                    ":" + std::to_string(record.folderIdentity.fileIndex) + " schedule=" +
                    std::to_string(record.schedule.lastFullCheck) + ":" + std::to_string(record.schedule.checksSinceFull) +
                    " files=";
  // The chunk map is optional and adds ":digest/size" only when present. Its digest is already
  // text, unlike the file's own, which DigestText converts first.
  for (const RecordedFile& file : record.files) {
    out += file.path + ":" + std::to_string(file.stamp.size) + ":" + std::to_string(file.stamp.lastWriteTime) + ":" +
           std::to_string(file.stamp.volumeSerial) + ":" + std::to_string(file.stamp.fileIndex) + ":" +
           DigestText(file.sha256).substr(0, 8) +
           (file.chunkMap ? ":" + file.chunkMap->sha256.substr(0, 8) + "/" + std::to_string(file.chunkMap->size) : "") + ",";
  }
  return out;
}

std::string PackedIndexVerdict(std::string_view input) {
  const std::optional<PackedIndex> index = ParsePackedIndex(std::as_bytes(std::span(input.data(), input.size())));
  if (!index) return "none";
  const ChunkerParameters& p = index->parameters;
  std::string out = "parameters=" + std::to_string(p.minSize) + "," + std::to_string(p.averageSize) + "," +
                    std::to_string(p.maxSize) + "," + std::to_string(p.normalization) +
                    " size=" + std::to_string(index->fileSize) + " packed=" + std::to_string(index->packedSize) +
                    " chunks=";
  for (const PackedChunk& chunk : index->chunks) {
    // Each chunk reads length/packedLength:digest, so one of 100 bytes packed into 40 starts with
    // "100/40:".
    out += std::to_string(chunk.length) + "/" + std::to_string(chunk.packedLength) + ":" +
           DigestText(chunk.sha256).substr(0, 8) + ",";
  }
  return out;
}

// The fault, or the decoded bytes' FNV-1a hash: zstd built for Windows from Debian's source and
// Debian's native library must agree on every frame.
std::string PackedFrameVerdict(std::string_view input) {
  // Must run before Decode, since it strips the three length bytes from the frame. FF FF 03 is
  // 262143 and gives the largest length, 262144; 00 00 04 wraps to 0 and gives 1, so the buffer is
  // never empty.
  const size_t length = fuzz::TakeFrameLength(input);
  std::vector<std::byte> out(length);
  // A new decoder for each input keeps a verdict independent of the frames judged earlier in the
  // batch.
  FrameDecoder decoder;
  // Each listed fault returns its text and only None goes on to the hash. A new fault needs its
  // own case, or it would leave the switch and be reported as ok.
  switch (decoder.Decode(std::as_bytes(std::span(input.data(), input.size())), out)) {
    case FrameFault::None: break;
    case FrameFault::Undecodable: return "undecodable";
    case FrameFault::TooLong: return "too long";
    case FrameFault::TooShort: return "too short";
    case FrameFault::TrailingBytes: return "trailing bytes";
  }
  uint64_t hash = 14695981039346656037ull;
  // The exclusive or comes before the multiplication, as FNV-1a requires. Unsigned 64-bit
  // arithmetic wraps identically on both platforms.
  for (const std::byte byte : out) hash = (hash ^ static_cast<uint8_t>(byte)) * 1099511628211ull;
  return "ok " + std::to_string(length) + " " + std::to_string(hash);
}

// The batch program looks names up by exact match and takes the first hit, so a repeated name
// would hide the later entry.
constexpr Reader Table[] = {
    {"release_list", ReleaseList},
    {"installed_record", InstalledRecord},
    {"launcher_section", LauncherSection},
    {"resume_record", ResumeRecord},
    {"settings", Settings},
    {"path_rules", PathRules},
    {"command_line", CommandLine},
    {"byte_size", ByteSize},
    {"text", Text},
    {"signature_der", SignatureDer},
    {"chunker", Chunks},
    {"chunk_index", ChunkIndexVerdict},
    {"check_record", CheckRecordVerdict},
    {"packed_index", PackedIndexVerdict},
    {"packed_frame", PackedFrameVerdict},
};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run; its order is the order
// in which --readers lists the names.
std::span<const Reader> Readers() { return Table; }

}  // namespace vexa::differential
