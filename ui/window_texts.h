// The fixed texts of the window and the lines built from progress records and outcomes.
// No platform calls.
#pragma once

#include <optional>
#include <string>

#include "core/types.h"
#include "ui/layer.h"

namespace vexa::text {

inline constexpr wchar_t WindowTitle[] = L"VEXA Launcher";
inline constexpr wchar_t HeaderTitle[] = L"STARFOLD";
inline constexpr wchar_t HeaderSubtitle[] = L"ASCEND";

inline constexpr wchar_t ChangeFolder[] = L"Change folder";
inline constexpr wchar_t SinglePlayer[] = L"Single-player";
inline constexpr wchar_t Download[] = L"Download";
inline constexpr wchar_t Update[] = L"Update";
inline constexpr wchar_t Pause[] = L"Pause";
inline constexpr wchar_t PlayCoop[] = L"Play Co-op";
inline constexpr wchar_t PlaySinglePlayer[] = L"Play Single-player";
inline constexpr wchar_t Running[] = L"Running";

inline constexpr wchar_t ReadyToPlay[] = L"Ready to play.";
inline constexpr wchar_t ReadyToDownload[] = L"Ready to download.";
inline constexpr wchar_t DownloadHint[] = L"Download Starfold Ascend to the folder shown.";
inline constexpr wchar_t Preparing[] = L"Preparing\u2026";
inline constexpr wchar_t Pausing[] = L"Pausing\u2026";
inline constexpr wchar_t FilesUpToDate[] = L"Your game files are up to date.";
inline constexpr wchar_t FilesVerified[] = L"All game files verified.";
inline constexpr wchar_t DownloadPaused[] = L"Download paused.";
inline constexpr wchar_t UpdateFailed[] = L"Download or update failed.";
inline constexpr wchar_t StartingCoop[] = L"Starting Starfold Ascend Co-op\u2026";
inline constexpr wchar_t StartingSinglePlayer[] = L"Starting Starfold Ascend Single-player\u2026";
inline constexpr wchar_t UnableToStart[] = L"Unable to start Starfold Ascend.";
inline constexpr wchar_t UnableToSaveSettings[] = L"Unable to save launcher settings.";
inline constexpr wchar_t UnableToSaveFolder[] = L"Unable to save the installation folder.";
inline constexpr wchar_t UnableToCheckFolder[] = L"Unable to check the game folder.";
inline constexpr wchar_t FolderDialogTitle[] = L"Select the Starfold Ascend installation folder";

// "Launcher 1.1.1".
std::wstring LauncherVersionLabel();
// "Game " + version + "  ·  Launcher 1.1.1".
std::wstring GameVersionLabel(const std::wstring& gameVersion);

// "Pausing…" while a pause is requested before the apply phase, else the engine's phase text.
std::wstring ProgressStatusLine(const Progress& progress, bool pauseRequested);
// The file text, and "  ·  <size> downloaded" once bytes have arrived.
std::wstring ProgressDetailLine(const Progress& progress);

struct StatusTexts {
  std::wstring status;
  std::wstring detail;
};

// What a finished background update shows: its result, or its error text.
StatusTexts UpdateOutcome(const std::optional<UpdateResult>& result, const std::wstring& errorText,
                          bool pauseRequested);

}  // namespace vexa::text
