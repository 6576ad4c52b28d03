// A release list judged exactly as the launcher judges the one it downloads, and a refusal that
// names what it refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/release_list.h"
#include "selfupdate/launcher_section.h"
#include "tools/publish/layer.h"

namespace vexa::publish {

// The running version the launcher section is read against: every real launcher build is newer.
inline constexpr char OldestLauncherVersion[] = "0.0.0";

struct CheckedRelease {
  nlohmann::json document;
  Release release;        // the launcher's validated form (server-only files left out)
  LauncherOffer launcher; // the "launcher" section
  uint64_t serial = 0;    // 0 when the list has none
};

// The launcher's rules, in the window's order: the size limit of a downloaded list, strict JSON,
// the product, the launcher section, every file rule (ValidateRelease), and the serial. A
// refusal raises the launcher's own message followed by the paths or values it refers to; a
// malformed document gives the launcher's generic message followed by the JSON library's detail.
CheckedRelease CheckReleaseList(std::string_view text);
CheckedRelease CheckReleaseDocument(nlohmann::json document);

// What a launcher message raised for this document refers to: the offending paths (each with the
// reason when the message does not say it) or values; empty for other messages.
std::vector<std::string> RefusalDetails(const nlohmann::json& document, std::string_view message);

// "serial": absent is 0; otherwise a JSON number stored as an unsigned integer.
uint64_t ReadSerial(const nlohmann::json& document);

}  // namespace vexa::publish
