/*
 * Turns the refusals found by the checks of a release into text for the person publishing it.
 * PathReason explains one broken path rule, RefusalLines and LauncherRefusalLines make the lines
 * for a list or its launcher section, and RefusalText puts such lines under a message and limits
 * their number. The names, folders and limits quoted come from shared constants, so the wording
 * follows when those values change. Nothing here decides whether something is refused; the
 * functions rely on the refusal they are given to fit its rule.
 */
#include "tools/publish/release/refusal_text.h"

#include <cstdio>
#include <map>
#include <span>

#include "core/digest_text.h"
#include "core/release_list.h"
#include "core/text.h"
#include "tools/publish/common/progress_report.h"
#include "tools/publish/common/quoted_text.h"

namespace vexa::publish {
namespace {

// "a", "a and b", "a, b and c".
std::string Listed(std::span<const std::string_view> items, std::string_view last = " and ") {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // The last separator goes only before the final item, so a single item stands alone and no
    // items give an empty text.
    if (i > 0) text += i + 1 == items.size() ? std::string(last) : std::string(", ");
    text += items[i];
  }
  return text;
}

// The bytes a path may hold besides letters and digits, in words.
std::string AllowedBytes() {
  std::vector<std::string_view> marks;
  bool space = false;
  for (size_t i = 0; i < PathPunctuation.size(); ++i) {
    // A space would be invisible among the marks, so it is named in words instead. If the
    // punctuation were " -_", the text would be "ASCII letters, digits, spaces and - _".
    if (PathPunctuation[i] == ' ') {
      space = true;
    } else {
      marks.push_back(PathPunctuation.substr(i, 1));
    }
  }
  std::string text = "ASCII letters, digits";
  if (space) text += ", spaces";
  text += " and ";
  for (size_t i = 0; i < marks.size(); ++i) text += (i > 0 ? " " : "") + std::string(marks[i]);
  return text;
}

std::string Byte(char c) {
  // Where char is signed, a byte from 0x80 up would be negative; as unsigned it prints as two hex
  // digits.
  const auto value = static_cast<unsigned char>(c);
  // Only visible ASCII is shown as itself: "*" gives the character '*', while a tab gives "the
  // byte 0x09" and a space "the byte 0x20".
  if (value > 0x20 && value < 0x7F) return "the character '" + std::string(1, c) + "'";
  char hex[8];
  std::snprintf(hex, sizeof(hex), "0x%02X", value);
  return std::string("the byte ") + hex;
}

std::string DeviceNameList() {
  std::string text = Listed(DeviceNames, ", ");
  // These names stand for ten devices each, so a stem such as "COM" is listed as "COM0-9".
  for (std::string_view numbered : NumberedDeviceNames) text += ", " + std::string(numbered) + "0-9";
  return text;
}

std::string FileTypes(std::span<const std::string_view> types) { return Listed(types) + " files"; }

// One entry can break several rules at once. Each one that is set adds a reason, always in this
// order, and they share a single line, parted by semicolons, so that an entry counts once towards
// the limit on listed lines.
std::string EntryLine(const ReleaseRefusal& refusal) {
  std::vector<std::string> reasons;
  if (refusal.entry.path) reasons.push_back(PathReason(refusal.path, *refusal.entry.path));
  if (refusal.entry.size) reasons.push_back("size " + refusal.value + " is not a whole number of bytes");
  if (refusal.entry.sizeLimit) {
    reasons.push_back("size " + refusal.value + " is larger than the " + Size(MaxReleaseFileBytes) + " (" +
                      std::to_string(MaxReleaseFileBytes) + " bytes) a release file may have");
  }
  if (refusal.entry.digest) {
    reasons.push_back("sha256 is not " + std::to_string(DigestTextLength) + " lower-case hexadecimal digits");
  }
  std::string line = Quoted(refusal.path) + " (";
  for (size_t i = 0; i < reasons.size(); ++i) line += (i > 0 ? "; " : "") + reasons[i];
  return line + ")";
}

std::string ValueLine(const ReleaseRefusal& refusal) {
  // The file list rule covers two cases, told apart by value: an empty one means that the number
  // of files is wrong, any other that "files" is not a list at all.
  if (refusal.rule == ReleaseRule::FileList && refusal.value.empty()) {
    return std::to_string(refusal.count) + " files; a release lists 1 to " + std::to_string(MaxFileEntries);
  }
  if (refusal.rule == ReleaseRule::FileList) return "\"files\" is not a list";
  return refusal.key + " " + refusal.value;
}

}  // namespace

std::string RefusalText(std::string_view message, const std::vector<std::string>& lines) {
  std::string text(message);
  // Only the first MaxListedLines lines are shown. With a limit of 20, 23 lines would give 20 of
  // them and "... and 3 more"; exactly 20 would give no such ending. Without lines the message
  // stands alone.
  for (size_t i = 0; i < lines.size() && i < MaxListedLines; ++i) text += "\n  " + lines[i];
  if (lines.size() > MaxListedLines) text += "\n  ... and " + std::to_string(lines.size() - MaxListedLines) + " more";
  return text;
}

std::string PathReason(std::string_view path, const PathRefusal& refusal) {
  // offset and length mark the part of the path at fault. The offset must not lie beyond the end
  // of the path, or substr throws.
  const std::string name(path.substr(refusal.offset, refusal.length));
  switch (refusal.rule) {
    case PathRule::Length:
      // The length rule covers both ends of the range, and an empty path gets its own wording.
      if (path.empty()) return "an empty path";
      return std::to_string(path.size()) + " bytes; a path has at most " + std::to_string(MaxReleasePathBytes);
    case PathRule::Character:
      // The refusal must mark at least one byte here, because front() has no meaning on an empty
      // name.
      return Byte(name.front()) + " is not allowed; a path holds only " + AllowedBytes();
    case PathRule::EmptyName:
      return "an empty name: a \"/\" at the start or the end, or two in a row";
    case PathRule::NameEdge:
      return Quoted(name) + " starts or ends with a dot or a space";
    case PathRule::SavedData:
      return Quoted(name) + " is a folder of players' own data: " + Listed(SavedDataNames, ", ");
    case PathRule::DeviceName:
      return Quoted(name) + " is a Windows device name: " + DeviceNameList();
    case PathRule::TopLevel:
      return "only " + Listed(TopLevelFiles) + " stand at the top of a release";
    case PathRule::Folder: {
      const std::string_view folders[] = {BinFolder, ConfigFolder, ContentFolder};
      return Quoted(name) + " is not a release folder; files go in " + Listed(folders, " or ");
    }
    case PathRule::BinFileType:
      return std::string(BinFolder) + " holds only " + std::string(BinFileType) + " files";
    case PathRule::ConfigSubFolder:
      return Quoted(name) + " is a folder inside " + std::string(ConfigFolder) + ", which has none";
    case PathRule::ConfigFileType:
      // Cuts the folder's length off the front to leave the bare file name, which holds only while
      // ConfigLicenseFile begins with ConfigFolder.
      return std::string(ConfigFolder) + " holds only " + std::string(ConfigLicenseFile.substr(ConfigFolder.size())) +
             " and " + FileTypes(ConfigFileTypes);
    case PathRule::ContentFileType:
      return std::string(ContentFolder) + " holds only " + FileTypes(ContentFileTypes);
  }
  return "not a path a release may hold";  // not reached: every rule has its case above
}

// All refusals passed in must belong to the one rule given: it selects the wording, and with it
// which fields of a refusal are read.
std::vector<std::string> RefusalLines(ReleaseRule rule, const std::vector<ReleaseRefusal>& refusals) {
  std::vector<std::string> lines;
  if (rule == ReleaseRule::DuplicateName) {
    // The path listed first, then every later one of the same name.
    std::map<std::string, std::string> names;
    for (const ReleaseRefusal& refusal : refusals) {
      // The lower-cased name is the key, so all spellings of one name share a line. Refusals of
      // "bin/a" and then "BIN/A", both against "Bin/A", give one line that names "Bin/A", "bin/a"
      // and "BIN/A" in that order.
      std::string& line = names[ToLowerAscii(refusal.otherPath)];
      if (line.empty()) line = Quoted(refusal.otherPath);
      line += " and " + Quoted(refusal.path);
    }
    // The map puts these lines in order of the lower-cased name; lines for the other rules keep
    // the order of the refusals.
    for (const auto& [key, line] : names) lines.push_back(line + " (names that differ only in letter case)");
    return lines;
  }
  for (const ReleaseRefusal& refusal : refusals) {
    switch (rule) {
      case ReleaseRule::Entry:
        lines.push_back(EntryLine(refusal));
        break;
      case ReleaseRule::ConflictingPath:
        lines.push_back(Quoted(refusal.path) + " is a file, but " + Quoted(refusal.otherPath) + " needs it to be a folder");
        break;
      case ReleaseRule::RequiredFile:
        lines.push_back(Quoted(refusal.path) + (refusal.empty ? " (empty)" : " (missing)"));
        break;
      // The remaining rules concern a value of the list rather than a file, so the line shows that
      // value.
      default:
        lines.push_back(ValueLine(refusal));
        break;
    }
  }
  return lines;
}

// The download rule can give two lines, since size and digest may both be wrong. An empty size or
// sha256 in the refusal means that there is nothing to say about that field, so its line is left
// out.
std::vector<std::string> LauncherRefusalLines(const LauncherRefusal& refusal) {
  switch (refusal.rule) {
    case LauncherRule::MissingSection:
      return {"the release list has no \"launcher\" section"};
    case LauncherRule::Version:
      return {"launcher version " + refusal.version};
    case LauncherRule::Download: {
      std::vector<std::string> lines;
      if (!refusal.size.empty()) {
        lines.push_back("launcher size " + refusal.size + " (a launcher build has 1 to " + std::to_string(MaxLauncherSize) +
                        " bytes)");
      }
      if (!refusal.sha256.empty()) {
        lines.push_back("launcher sha256 " + refusal.sha256 + " (not " + std::to_string(DigestTextLength) +
                        " lower-case hexadecimal digits)");
      }
      return lines;
    }
  }
  // Reached only by a rule value that has no case above.
  return {};
}

}  // namespace vexa::publish
