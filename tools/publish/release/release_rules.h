// A release list judged exactly as the launcher judges the one it downloads, and a refusal that
// names what it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/release_list.h"
#include "selfupdate/launcher_section.h"
#include "tools/publish/layer.h"

namespace vexa::publish {

struct CheckedRelease {
  nlohmann::json document;
  Release release;        // the launcher's validated form (server-only files left out)
  LauncherOffer launcher; // the "launcher" section
  uint64_t serial = 0;    // 0 when the list has none
};

// The launcher's rules, in the window's order: the size limit of a downloaded list, strict JSON,
// the product, the launcher section, every file rule (CheckRelease), and the serial. A list that
// breaks any raises every problem found, the first being the one a launcher shows: each rule's
// own message followed by the paths or values it refers to (and why, where the message does not
// say), and for a malformed document the launcher's generic message followed by the JSON
// library's detail.
CheckedRelease CheckReleaseList(std::string_view text);
CheckedRelease CheckReleaseDocument(nlohmann::json document);

}  // namespace vexa::publish
