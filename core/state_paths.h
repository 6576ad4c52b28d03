// Where the launcher keeps its state inside an installation folder: one folder, a few fixed
// names. Every file that needs one of these paths builds it here.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vexa {

inline constexpr wchar_t StateFolderName[] = L".vexa-launcher";
inline constexpr wchar_t LockFileName[] = L"update.lock";
inline constexpr wchar_t InstalledRecordName[] = L"installed.json";
inline constexpr wchar_t PendingMarkerName[] = L"pending";
inline constexpr wchar_t PendingFilesName[] = L"pending-files.json";
inline constexpr wchar_t StagedDigestName[] = L"staged-release.sha256";
inline constexpr wchar_t StagingFolderName[] = L"staging";
inline constexpr wchar_t ResumeFolderName[] = L".ranges";
// Only a launcher built with VEXA_FAST_CHECK reads or writes these (core/check_record.h,
// core/chunk_map_store.h).
inline constexpr wchar_t CheckRecordName[] = L"check-record.bin";
inline constexpr wchar_t ChunkMapFolderName[] = L"chunk-maps";

// WriteFileAtomically writes target + "." + process id + TemporarySuffix first, then moves it.
inline constexpr wchar_t TemporarySuffix[] = L".tmp";

// Files of at least this size (64 MiB) are fetched as four parallel ranges, each with a resume
// record at its release path below the resume folder.
inline constexpr uint64_t ParallelThreshold = 67108864;

// installation folder / ".vexa-launcher"
inline std::filesystem::path StateFolderOf(const std::filesystem::path& installFolder) {
  return installFolder / StateFolderName;
}

// The marker that exists while an apply is under way or was interrupted.
inline std::filesystem::path PendingMarkerOf(const std::filesystem::path& stateFolder) {
  return stateFolder / PendingMarkerName;
}

// The files the apply under way (or interrupted) may have put in place (core/pending_files.h).
inline std::filesystem::path PendingFilesOf(const std::filesystem::path& stateFolder) {
  return stateFolder / PendingFilesName;
}

// What the last check verified in place (VEXA_FAST_CHECK).
inline std::filesystem::path CheckRecordOf(const std::filesystem::path& stateFolder) {
  return stateFolder / CheckRecordName;
}

// The kept chunk maps of installed files, each under its digest (VEXA_FAST_CHECK).
inline std::filesystem::path ChunkMapFolderOf(const std::filesystem::path& stateFolder) {
  return stateFolder / ChunkMapFolderName;
}

// Prepared copies of release files, at their release paths.
inline std::filesystem::path StagingFolderOf(const std::filesystem::path& stateFolder) {
  return stateFolder / StagingFolderName;
}

// The resume records of parallel downloads, below the staging folder.
inline std::filesystem::path ResumeFolderOf(const std::filesystem::path& stagingFolder) {
  return stagingFolder / ResumeFolderName;
}

}  // namespace vexa
