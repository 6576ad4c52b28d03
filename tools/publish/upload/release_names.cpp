/*
 * Turns a checked release list into the names it occupies on a server. NamedByRelease passes each
 * file entry, then the other top-level sections, to CollectObjects, which descends through the
 * JSON and hands the objects with a valid digest to AddObject. Locations and objects gather in
 * maps, so a name listed twice counts once, and AllNames merges both with the list's own two
 * names.
 */
#include "tools/publish/upload/release_names.h"

#include "core/chunk_index.h"
#include "core/digest_text.h"
#include "core/release_list.h"
#include "net/http_client.h"
#include "selfupdate/launcher_section.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {
namespace {

void AddObject(ReleaseNames& names, const nlohmann::json& object) {
  std::optional<uint64_t> size;
  if (const auto found = object.find("size"); found != object.end() && found->is_number_unsigned()) {
    size = found->get<uint64_t>();
  }
  auto [entry, added] = names.objects.emplace(ObjectPath(object.at("sha256").get<std::string>()), size);
  // The first size found is kept: a digest seen without a size, then with 10, then with 12 ends up
  // with 10.
  if (!added && !entry->second) entry->second = size;
}

// Every object named at or below value; the value itself only when self is set.
void CollectObjects(ReleaseNames& names, const nlohmann::json& value, bool self) {
  if (value.is_object()) {
    if (self) {
      const auto digest = value.find("sha256");
      if (digest != value.end() && digest->is_string() && IsDigestText(digest->get_ref<const std::string&>())) AddObject(names, value);
    }
    // Clearing self silences only the outermost object; its members, and the elements of an array,
    // can still name objects themselves.
    for (const auto& [key, member] : value.items()) CollectObjects(names, member, true);
  } else if (value.is_array()) {
    for (const nlohmann::json& member : value) CollectObjects(names, member, true);
  }
}

}  // namespace

ReleaseNames NamedByRelease(const CheckedRelease& checked) {
  ReleaseNames names;
  const nlohmann::json& document = checked.document;
  const bool contentNames = checked.release.contentNames;
  std::map<std::string, NamedFile> locations;
  for (const nlohmann::json& file : document.at("files")) {
    const std::string location = ReleaseFileLocation(file.at("path").get<std::string>(), checked.release.usesClientDirectory);
    locations[location] = NamedFile{location, *ReadSize(file.at("size")), file.at("sha256").get<std::string>()};
    // An entry without content names is no object itself; what it holds may name some.
    CollectObjects(names, file, contentNames);
  }
  // Set after the loop, so the launcher's checked entry wins over a file entry at the same
  // location.
  locations[LauncherFileName] = NamedFile{LauncherFileName, checked.launcher.entry.size, checked.launcher.entry.sha256};
  for (const auto& [key, value] : document.items()) {
    if (key == "files") continue;
    // Without contentNames the launcher section's own digest names no object, though anything
    // nested in it still may.
    CollectObjects(names, value, contentNames || key != "launcher");
  }
  for (auto& [name, file] : locations) names.locations.push_back(std::move(file));
  return names;
}

std::set<std::string> AllNames(const ReleaseNames& names) {
  std::set<std::string> all{ReleaseListName, ReleaseSignatureName};
  for (const NamedFile& file : names.locations) all.insert(file.name);
  for (const auto& [object, size] : names.objects) all.insert(object);
  return all;
}

}  // namespace vexa::publish
