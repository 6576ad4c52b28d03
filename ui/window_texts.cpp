/*
 * Builds the window's version, progress and outcome lines purely from the values passed in.
 */
#include "ui/window_texts.h"

#include "core/byte_size.h"
#include "core/constants.h"
#include "core/progress_scale.h"

namespace vexa::text {
namespace {
constexpr wchar_t Separator[] = L"  \u00B7  ";
}

std::wstring LauncherVersionLabel() { return std::wstring(L"Launcher ") + LauncherVersionW; }

std::wstring GameVersionLabel(const std::wstring& gameVersion) {
  return L"Game " + gameVersion + Separator + LauncherVersionLabel();
}

std::wstring ProgressStatusLine(const Progress& progress, bool pauseRequested) {
  if (pauseRequested && progress.percent < ApplyingPercent) return Pausing;
  return progress.status;
}

std::wstring ProgressDetailLine(const Progress& progress) {
  // Before the first byte arrives the file text stands alone, without a size of zero after it.
  if (progress.downloadedBytes == 0) return progress.file;
  return progress.file + Separator + FormatByteSize(progress.downloadedBytes) + L" downloaded";
}

StatusTexts UpdateOutcome(const std::optional<UpdateResult>& result, const std::wstring& errorText,
                          bool pauseRequested) {
  // A result outranks a pause request: if the update finishes before the pause takes effect, the
  // window says it is ready, not paused.
  if (result) return {ReadyToPlay, result->updatedFiles != 0 ? FilesUpToDate : FilesVerified};
  return {pauseRequested ? DownloadPaused : UpdateFailed, errorText};
}

}  // namespace vexa::text
