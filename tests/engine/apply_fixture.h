// An installation folder with a state folder and a staging folder, for the apply-stage tests.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/apply.h"
#include "core/release_list.h"
#include "core/state_files.h"
#include "core/text.h"
#include "transfer/file_update.h"
#include "tests/support/held_file.h"
#include "tests/support/temp_dir.h"

namespace vexa::test {

// A release listing the given paths; sizes and digests do not matter to the apply stage.
inline Release MakeRelease(const std::vector<std::string>& paths) {
  Release release;
  release.version = L"2.0";
  for (const std::string& path : paths) release.entries[ToLowerAscii(path)] = Entry{path, 1, std::string(64, 'a')};
  return release;
}

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(state_); }

  std::filesystem::path Local(const std::string& path) const { return folder_ / ToWide(path); }
  std::filesystem::path Staged(const std::string& path) const { return staging_ / ToWide(path); }

  // Stages content for each path of the release that is given one, and returns the update
  // list in the release's order.
  std::vector<FileUpdate> Stage(const Release& release, const std::map<std::string, std::string>& contents) {
    std::vector<FileUpdate> updates;
    for (const auto& [key, entry] : release.entries) {
      const auto content = contents.find(entry.path);
      if (content == contents.end()) continue;
      WriteBytes(Staged(entry.path), content->second);
      updates.push_back(FileUpdate{&entry, Local(entry.path), Staged(entry.path)});
    }
    return updates;
  }

  // The updates of the list whose local file does not yet hold the staged content, as the
  // next synchronisation's comparison would find them.
  std::vector<FileUpdate> StillDiffering(const std::vector<FileUpdate>& updates) const {
    std::vector<FileUpdate> left;
    for (const FileUpdate& update : updates) {
      if (std::filesystem::exists(update.stagedPath)) left.push_back(update);
    }
    return left;
  }

  void Apply(const Release& release, const std::optional<Release>& previous, const std::vector<FileUpdate>& updates,
             std::string_view text) {
    ApplyStagedRelease(folder_, state_, staging_, release, previous, updates, text);
  }

  std::string Read(const std::string& path) const { return ReadBytes(Local(path)); }
  bool Has(const std::string& path) const { return std::filesystem::exists(Local(path)); }
  bool MarkerExists() const { return std::filesystem::exists(state_ / L"pending"); }
  std::string Record() const { return ReadBytes(state_ / L"installed.json"); }

  TempDir temp_;
  const std::filesystem::path folder_ = temp_ / L"Starfold Ascend";
  const std::filesystem::path state_ = folder_ / L".vexa-launcher";
  const std::filesystem::path staging_ = state_ / L"staging";
};

}  // namespace vexa::test
