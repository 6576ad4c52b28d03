/*
 * Renders a ReleaseListContent in two forms: a JSON document that can be checked in memory, and
 * the text of the list with one line per file. The two are built separately, FileObject serving
 * the first and FileLine the second, and share only the order from SortedFiles. A key or condition
 * changed in one must be changed in the other, or the document checked before hashing will differ
 * from the list that is written.
 */
#include "tools/publish/release/release_document.h"

#include <algorithm>

#include "core/release_list.h"
#include "core/text.h"

namespace vexa::publish {
namespace {

using Json = nlohmann::json;

// The launcher's own order: ascending bytes of the lower-cased path.
std::vector<const ListedFile*> SortedFiles(const ReleaseListContent& content) {
  // The pointers refer into content.files, so they hold only while content is alive and its list
  // is not changed.
  std::vector<const ListedFile*> files;
  for (const ListedFile& file : content.files) files.push_back(&file);
  std::sort(files.begin(), files.end(), [](const ListedFile* a, const ListedFile* b) {
    const std::string keyA = ToLowerAscii(a->path);
    const std::string keyB = ToLowerAscii(b->path);
    // Paths equal but for letter case are ordered by their own bytes, "A.txt" before "a.txt";
    // std::sort alone would leave their order open.
    return keyA != keyB ? keyA < keyB : a->path < b->path;
  });
  return files;
}

// An absent chunk index or packed object leaves its key out altogether instead of writing null.
Json FileObject(const ListedFile& listed) {
  Json file = Json::object();
  file["path"] = listed.path;
  file["size"] = listed.size;
  file["sha256"] = listed.sha256;
  if (listed.chunks) file[ChunkIndexKey] = Json{{"sha256", listed.chunks->sha256}, {"size", listed.chunks->size}};
  if (listed.packed) {
    Json packed{{"sha256", listed.packed->sha256}, {"size", listed.packed->size}};
    if (listed.packed->index) packed["index"] = Json{{"sha256", listed.packed->index->sha256}, {"size", listed.packed->index->size}};
    file[PackedKey] = std::move(packed);
  }
  return file;
}

// dump() adds the quotation marks and escapes the text; the library throws if it is not valid
// UTF-8.
std::string Quoted(const std::string& text) { return Json(text).dump(); }

// The closing brace must stay the last character, because FileLine removes it to add an index.
std::string ObjectName(const std::string& sha256, uint64_t size) {
  return "{\"sha256\": " + Quoted(sha256) + ", \"size\": " + std::to_string(size) + "}";
}

std::string FileLine(const ListedFile& file) {
  std::string line = "{\"path\": " + Quoted(file.path) + ", \"size\": " + std::to_string(file.size) +
                     ", \"sha256\": " + Quoted(file.sha256);
  if (file.chunks) line += std::string(", \"") + ChunkIndexKey + "\": " + ObjectName(file.chunks->sha256, file.chunks->size);
  if (file.packed) {
    line += std::string(", \"") + PackedKey + "\": " + ObjectName(file.packed->sha256, file.packed->size);
    if (file.packed->index) {
      // Reopens the object just written: {"sha256": "...", "size": 9} loses its brace, gains the
      // index and is closed again.
      line.pop_back();
      line += ", \"index\": " + ObjectName(file.packed->index->sha256, file.packed->index->size) + "}";
    }
  }
  return line + "}";
}

}  // namespace

Json ReleaseListDocument(const ReleaseListContent& content) {
  Json document = Json::object();
  document["schema"] = 2;
  document["product"] = "vexa";
  document["version"] = content.version;
  document["serial"] = content.serial;
  if (content.usesClientDirectory) document["gameDirectory"] = ClientDirectoryName;
  if (content.contentNames) document[ContentNamesKey] = true;
  document["launcher"] = Json::object();
  document["launcher"]["version"] = content.launcherVersion;
  document["launcher"]["size"] = content.launcherSize;
  document["launcher"]["sha256"] = content.launcherSha256;
  Json files = Json::array();
  for (const ListedFile* file : SortedFiles(content)) files.push_back(FileObject(*file));
  document["files"] = std::move(files);
  return document;
}

// Each line before "files" ends with its own comma, so an optional line can be left out without
// touching its neighbours.
std::string ReleaseListText(const ReleaseListContent& content) {
  std::string text = "{\n";
  text += "  \"schema\": 2,\n";
  text += "  \"product\": \"vexa\",\n";
  text += "  \"version\": " + Quoted(content.version) + ",\n";
  text += "  \"serial\": " + std::to_string(content.serial) + ",\n";
  // This name and the key constants are inserted without escaping, so they must not contain
  // quotation marks or backslashes.
  if (content.usesClientDirectory) text += std::string("  \"gameDirectory\": \"") + ClientDirectoryName + "\",\n";
  if (content.contentNames) text += std::string("  \"") + ContentNamesKey + "\": true,\n";
  text += "  \"launcher\": {\"version\": " + Quoted(content.launcherVersion) + ", \"size\": " +
          std::to_string(content.launcherSize) + ", \"sha256\": " + Quoted(content.launcherSha256) + "},\n";
  text += "  \"files\": [";
  const std::vector<const ListedFile*> files = SortedFiles(content);
  for (size_t i = 0; i < files.size(); ++i) {
    // The comma goes before each entry but the first, which leaves none after the last.
    text += (i == 0 ? "\n    " : ",\n    ") + FileLine(*files[i]);
  }
  // An empty list closes on the same line, as "files": [].
  text += files.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return text;
}

}  // namespace vexa::publish
