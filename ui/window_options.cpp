/*
 * Connects the window to the real engine, folder dialog and release URL, with the launcher's own
 * folder as the place for its settings.
 */
#include "core/constants.h"
#include "core/folder_checks.h"
#include "engine/synchronize.h"
#include "ui/folder_dialog.h"
#include "ui/window.h"

namespace vexa {

WindowOptions ProductWindowOptions() {
  WindowOptions options;
  options.launcherFolder = LocateLauncher().parent_path();
  options.releaseUrl = DefaultReleaseUrl;
  options.engine = &Synchronize;
  options.pickFolder = &ShowFolderDialog;
  options.artworkModule = nullptr;
  return options;
}

}  // namespace vexa
