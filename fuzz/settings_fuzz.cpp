// The settings file's bytes: the stored folder text and the play mode.
// Properties: never raises; an object comes back for every input; the play mode is single-player
// only for the literal true; a stored folder is the file's own text, usable as the launcher's
// rules say; and what SaveSettings would write for these choices reads back as the same choices.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "fuzz/fuzz_support.h"
#include "ui/settings.h"
#include "ui/settings_text.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  const std::string_view bytes = fuzz::AsText(data, size);
  const nlohmann::json document = ParseJsonObjectText(bytes);
  VEXA_CHECK(document.is_object());
  if (bytes.size() > JsonObjectFileLimit) VEXA_CHECK(document.empty());

  const StoredSettings stored = ParseSettingsText(bytes);
  const auto singlePlayer = document.find("singlePlayer");
  VEXA_CHECK(stored.singlePlayer ==
             (singlePlayer != document.end() && singlePlayer->is_boolean() && singlePlayer->get<bool>()));
  if (stored.installPath) {
    const std::wstring& text = *stored.installPath;
    VEXA_CHECK(document.at("installPath").is_string());
    VEXA_CHECK(text == ToWide(document.at("installPath").get<std::string>()));
    VEXA_CHECK(!text.empty());
    const bool network = text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]);
    const bool driveRooted = text.size() >= 3 && text[1] == L':' && IsSeparator(text[2]);
    const bool rootless = !IsSeparator(text[0]) && !(text.size() >= 2 && text[1] == L':');
    VEXA_CHECK(network || driveRooted || rootless);
  }

  // What SaveSettings writes for the same choices (the folder as stored, or the default folder
  // when none is; the foreign keys kept).
  const std::wstring folder = stored.installPath.value_or(DefaultFolderName);
  const std::string written = SettingsText(document, ToUtf8(folder), stored.singlePlayer);
  if (written.size() <= JsonObjectFileLimit) {
    const StoredSettings reread = ParseSettingsText(written);
    VEXA_CHECK(reread.singlePlayer == stored.singlePlayer);
    VEXA_CHECK(reread.installPath == folder);
  }
  return 0;
}
