/*
 * Runs a release list through the launcher's own checks and turns a refusal into a message that
 * names the offending entries or values. CheckReleaseList bounds and parses the text, then
 * CheckReleaseDocument calls the launcher's readers in turn, and the first runtime_error ends the
 * run in ThrowRefusal. That error carries only its text, so RefusalDetails picks a helper by
 * comparing the text and walks the document a second time to find what it refers to. JSON
 * exceptions go to ThrowJsonError instead. The caller gets a complete CheckedRelease or an
 * exception, nothing in between.
 */
#include "tools/publish/release_rules.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "core/digest_text.h"
#include "core/errors.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "net/http_client.h"
#include "tools/publish/refusal_text.h"

namespace vexa::publish {
namespace {

using Json = nlohmann::json;

// Written by hand for the reader; the decision itself is made by IsAllowedReleasePath. A change to
// the path rules has to be repeated here, or the refusal explains rules that no longer hold.
constexpr char PathRulesHint[] =
    "A release holds StarfoldAscend.exe and StarfoldAscend-SP.exe at its top, .dll files in bin/, .cfg, .rc and .txt "
    "files directly in cfg/, and content files (.vpk .bsp .dx12pso .ain .inf .cur .ttf .otf .pcf .vmt .vtf .txt) in "
    "content/; a path is at most 240 bytes of letters, digits, space and . _ - + ( ) /, and no name in it is a saved-data "
    "folder (save, saves, saved, userdata, demos, screenshots, custom, user_custom) or a Windows device name.";

std::string PathOf(const Json& file) {
  const auto path = file.find("path");
  // An entry without a text path is named by its whole JSON, so that the report can still point at
  // it.
  return path != file.end() && path->is_string() ? path->get<std::string>() : file.dump();
}

// The files the launcher keeps (server-only files left out), by their lower-cased path.
std::multimap<std::string, std::string> KeptPaths(const Json& files) {
  // A multimap, because paths that differ only in letter case share a key and each of them must
  // survive for DuplicateNames to report.
  std::multimap<std::string, std::string> paths;
  for (const Json& file : files) {
    std::string path = PathOf(file);
    std::string key = ToLowerAscii(path);
    if (!IsServerOnlyFile(key)) paths.emplace(std::move(key), std::move(path));
  }
  return paths;
}

// Each entry alone, in a copy of the document, through ValidateRelease: the entries the launcher
// refuses as invalid are those for which it raises the same message.
std::vector<std::string> InvalidEntries(const Json& document) {
  std::vector<std::string> lines;
  // The copy keeps the other fields as they are, so that only the single entry under test can make
  // the outcome differ between rounds.
  Json probe = document;
  for (const Json& file : document.at("files")) {
    probe["files"] = Json::array({file});
    try {
      ValidateRelease(probe);
    } catch (const std::runtime_error& error) {
      // A lone entry can also be refused for what it lacks beside it, such as the required files;
      // that says nothing about the entry itself.
      if (std::string_view(error.what()) != release_message::BadEntry) continue;
      const std::string path = PathOf(file);
      std::string reason;
      // The tests run from path to size to digest and the first failure is the one reported. The
      // last branch is reached by elimination, so a new entry rule in the launcher needs its own
      // branch before it.
      if (!IsAllowedReleasePath(path)) {
        reason = "not a path a release may hold";
      } else if (!ReadSize(file.at("size"))) {
        reason = "size " + file.at("size").dump() + " is not a whole number of bytes";
      } else if (!IsDigestText(file.at("sha256").get<std::string>())) {
        reason = "sha256 is not 64 lower-case hexadecimal digits";
      } else {
        reason = "larger than the 1 TiB a release file may have";
      }
      lines.push_back(path + " (" + reason + ")");
    }
  }
  return lines;
}

std::vector<std::string> DuplicateNames(const Json& files) {
  const auto paths = KeptPaths(files);
  std::vector<std::string> lines;
  for (auto group = paths.begin(); group != paths.end();) {
    // Equal keys lie side by side, so upper_bound gives the end of the group. With "bin/A.dll" and
    // "bin/a.dll" both under "bin/a.dll", the group holds two and gives one line; a group of one
    // is passed over.
    const auto end = paths.upper_bound(group->first);
    if (std::next(group) != end) {
      std::string line;
      for (auto same = group; same != end; ++same) line += (line.empty() ? "" : " and ") + same->second;
      lines.push_back(line + " (names that differ only in letter case)");
    }
    group = end;
  }
  return lines;
}

std::vector<std::string> ConflictingPaths(const Json& files) {
  const auto paths = KeptPaths(files);
  std::vector<std::string> lines;
  for (const auto& [key, path] : paths) {
    // Looks up each parent folder of the path as if it were a file: for "content/a.txt/b.txt" it
    // tries "content", then "content/a.txt". Searching on from slash + 1 keeps the loop from
    // finding the same slash again.
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      const auto file = paths.find(key.substr(0, slash));
      if (file != paths.end()) lines.push_back(file->second + " is a file, but " + path + " needs it to be a folder");
    }
  }
  return lines;
}

std::vector<std::string> MissingRequiredFiles(const Json& document) {
  // Points into the document, which must outlive the map. The keys are lower-cased, so a name in
  // RequiredGameFiles is found only if it is itself in lower case.
  std::map<std::string, const Json*> files;
  for (const Json& file : document.at("files")) files.emplace(ToLowerAscii(PathOf(file)), &file);
  std::vector<std::string> lines;
  for (const std::string_view required : RequiredGameFiles) {
    const auto file = files.find(std::string(required));
    if (file == files.end()) {
      // Only a readable size of 0 counts as empty; a size that ReadSize cannot read is not
      // reported here.
      lines.push_back(std::string(required) + " (missing)");
    } else if (const auto size = ReadSize(file->second->at("size")); size && *size == 0) {
      lines.push_back(PathOf(*file->second) + " (empty)");
    }
  }
  return lines;
}

// The running version the launcher section is read against: every real launcher build is newer.
constexpr char OldestLauncherVersion[] = "0.0.0";

std::string ValueOf(const Json& document, const char* key) {
  const auto value = document.find(key);
  // dump keeps the quotes of a string, so the text "1" and the number 1 look different in the
  // message.
  return value == document.end() ? "(none)" : value->dump();
}

// What a launcher message raised for this document refers to: the offending paths (each with the
// reason when the message does not say it) or values; empty for other messages.
std::vector<std::string> RefusalDetails(const Json& document, std::string_view message) {
  // Compared by full text, since the exception brings nothing else. A message without a branch
  // here ends in the empty list at the bottom.
  if (message == release_message::NotForProduct) {
    return {"schema " + ValueOf(document, "schema"), "product " + ValueOf(document, "product")};
  }
  if (message == release_message::BadVersion) return {"version " + ValueOf(document, "version")};
  if (message == release_message::BadFileList) {
    const Json& files = document.at("files");
    return {files.is_array() ? std::to_string(files.size()) + " files; a release lists 1 to 10000"
                             : "\"files\" is not a list"};
  }
  if (message == release_message::BadDirectory) return {"gameDirectory " + ValueOf(document, "gameDirectory")};
  if (message == release_message::BadEntry) return InvalidEntries(document);
  if (message == release_message::DuplicateNames) return DuplicateNames(document.at("files"));
  if (message == release_message::ConflictingPaths) return ConflictingPaths(document.at("files"));
  if (message == release_message::MissingRequiredFiles) return MissingRequiredFiles(document);
  if (message == InvalidLauncherVersionMessage || message == InvalidLauncherDownloadMessage) {
    return {"launcher " + ValueOf(document, "launcher")};
  }
  if (message == MissingLauncherSectionMessage) return {"the release list has no \"launcher\" section"};
  if (message == release_message::BadSerial) return {"serial " + ValueOf(document, "serial")};
  return {};
}

[[noreturn]] void ThrowRefusal(const Json& document, std::string_view message) {
  std::vector<std::string> lines;
  try {
    // Assigned only when the whole list is ready, so an exception on the way leaves lines empty,
    // not half filled.
    lines = RefusalDetails(document, message);
  } catch (const std::exception&) {
    // The details are a courtesy: the launcher's message alone still says what is wrong.
  }
  std::string text = RefusalText(message, lines);
  if (message == release_message::BadEntry) text += "\n" + std::string(PathRulesHint);
  ThrowError(text);
}

// A malformed document: the launcher's generic message, then the JSON library's detail.
[[noreturn]] void ThrowJsonError(const nlohmann::json::exception& error) {
  ThrowError(ToUtf8(DescribeError(error)) + " (" + error.what() + ")");
}

}  // namespace

// The two handlers split the errors by type: JSON exceptions do not derive from
// std::runtime_error, so they pass the inner handler and reach the outer one.
CheckedRelease CheckReleaseDocument(Json document) {
  try {
    CheckedRelease checked;
    try {
      CheckReleaseProduct(document);
      // Read against 0.0.0, any higher version counts as newer, so an empty result means the
      // listed version is not above it.
      std::optional<LauncherOffer> launcher = ReadNewerLauncher(document, OldestLauncherVersion);
      if (!launcher) {
        ThrowError("The launcher version in the release list must be above 0.0.0: no launcher ever installs 0.0.0.");
      }
      checked.launcher = std::move(*launcher);
      checked.release = ValidateRelease(document);
      checked.serial = ReadReleaseSerial(document);
    } catch (const std::runtime_error& error) {
      ThrowRefusal(document, error.what());
    }
    // Moved last, because the readers and ThrowRefusal above still need the document's contents.
    checked.document = std::move(document);
    return checked;
  } catch (const nlohmann::json::exception& error) {
    ThrowJsonError(error);
  }
}

CheckedRelease CheckReleaseList(std::string_view text) {
  // Checked before parsing, so that an oversized text costs no parse. A text of exactly
  // ReleaseListLimit bytes still passes.
  if (text.size() > ReleaseListLimit) ThrowError(ReleaseListTooLargeMessage);
  Json document;
  try {
    document = ParseReleaseText(text);
  } catch (const nlohmann::json::exception& error) {
    ThrowJsonError(error);
  }
  return CheckReleaseDocument(std::move(document));
}

}  // namespace vexa::publish
