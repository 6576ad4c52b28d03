// The apply stage: moves a verified staged release into the installation folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/chunk_map_store.h"
#include "core/release_list.h"
#include "engine/fast_check.h"
#include "engine/layer.h"
#include "transfer/file_update.h"

namespace vexa {

// Moves every staged update into place and removes the files of the previous release that the
// new one no longer lists (a user's configuration file stays), under the installation lock that
// the caller holds. The pending marker brackets the moves and removals, so that a launcher that
// finds it knows the folder is half updated; it is written only when there is something to move
// or remove. All moves come before any removal, in list order. The installation record (the
// exact releaseListText) is written before the marker goes, and the staging folder goes last.
// Nothing is ever undone: an interruption anywhere leaves a folder that the next run, which
// stages and applies the same list again, completes.
//
// pendingFiles: what an interrupted earlier apply may have put in place (ReadPendingFiles). Those
// the new release does not list go too, as the previous release's files do, but only while they
// hold the bytes that apply would have put there. Before its first move an apply records the
// files it may put in place, together with the ones still to remove, beside the marker; the
// record goes with the marker.
//
// fastCheck: the run's check that trusts what it recorded (null, or one without the setting:
// nothing more is done). Its record goes before the first change, and the new record (every file
// now verified in place) is written after the installation record, before the marker goes, so a
// run stopped anywhere in between leaves either no record or the marker. fetchedIndexes: the chunk
// indexes the transfer fetched (name and bytes), of which the chunk-map store keeps those the new
// record names.
void ApplyStagedRelease(const std::filesystem::path& folder, const std::filesystem::path& stateFolder,
                        const std::filesystem::path& stagingFolder, const Release& release,
                        const std::optional<Release>& previous, const std::vector<FileUpdate>& updates,
                        std::string_view releaseListText, const std::vector<Entry>& pendingFiles = {},
                        FastCheck* fastCheck = nullptr, std::span<const FetchedChunkIndex> fetchedIndexes = {});

}  // namespace vexa
