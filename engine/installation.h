// One installation folder during one run: the folder as the player gave it, resolved to its
// canonical form once, and, once opened, its state folder locked and its installation record read
// and parsed once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/release_list.h"
#include "core/unique_handle.h"
#include "engine/layer.h"

namespace vexa {

class Installation {
 public:
  explicit Installation(std::wstring_view folder) : given_(folder) {}
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // The canonical folder, resolved the first time it is asked for (ResolveGameFolder's errors).
  const std::filesystem::path& folder();
  // folder() / ".vexa-launcher".
  const std::filesystem::path& stateFolder();

  // The serial of the installed release as its record says before the lock is taken (0 without a
  // record): a launcher with release keys refuses an older list before it offers it a launcher
  // update. The record read here is parsed once; Open reads the file again under the lock and
  // parses it again only when it changed meanwhile.
  uint64_t InstalledSerialBeforeLock();

  // Creates the state folder, takes the installation lock (held until this object ends) and reads
  // the installation record: the JSON library's errors and the release list's messages for a
  // record that is not a valid release list.
  void Open();

  // After Open: the release the record holds, none without a record.
  const std::optional<Release>& installed() const { return installed_; }
  // After Open: the serial the record holds (0 without a record or serial); raises "The release
  // serial is invalid." for a serial of another form.
  uint64_t InstalledSerial() const;

 private:
  struct Record {
    std::string text;
    nlohmann::json document;
  };
  // The record's text, parsed; none when there is no record. A text equal to the one parsed before
  // is not parsed again.
  std::optional<Record> ReadRecord();

  std::wstring given_;
  std::optional<std::filesystem::path> folder_;
  std::optional<std::filesystem::path> stateFolder_;
  std::optional<Record> record_;
  UniqueHandle lock_;
  std::optional<Release> installed_;
};

}  // namespace vexa
