// What a release list names on its server, read generically enough for keys a later release
// adds: every listed file at its location and the launcher build, and every object under
// "objects/". An object is named by any JSON object in a file entry (or anywhere else in the
// list) that holds a "sha256" of 64 lower-case hexadecimal digits, with its "size" when it gives
// one: the chunk index of an entry's "chunks", a packed object, whatever comes next in that form;
// with "contentNames": true the entries themselves and the launcher section name their objects
// too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/publish/release/release_rules.h"

namespace vexa::publish {

struct NamedFile {
  std::string name;  // below the release base: "Client/bin/engine.dll", "VEXA-Launcher.exe"
  uint64_t size = 0;
  std::string sha256;
};

struct ReleaseNames {
  std::vector<NamedFile> locations;                          // by name, each once
  std::map<std::string, std::optional<uint64_t>> objects;  // "objects/<sha256>" and its size when listed
};

ReleaseNames NamedByRelease(const CheckedRelease& checked);

// Every name of a release at once: its locations and objects, "manifest.json" and its signature.
std::set<std::string> AllNames(const ReleaseNames& names);

}  // namespace vexa::publish
