/*
 * Runs the shell's folder picker from creation through options and start folder to reading the
 * choice. A failure in creating, showing or reading gives no value, and the local owners release
 * the COM objects and the string on every path.
 */
#include "ui/folder_dialog.h"

#include <shobjidl.h>

#include "ui/com_ptr.h"
#include "ui/window_texts.h"

namespace vexa {

std::optional<std::wstring> ShowFolderDialog(HWND owner, const std::filesystem::path& initialFolder) {
  ComPtr<IFileDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              reinterpret_cast<void**>(dialog.put())))) {
    return std::nullopt;
  }
  dialog->SetOptions(FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_DONTADDTORECENT);
  dialog->SetTitle(text::FolderDialogTitle);
  {
    ComPtr<IShellItem> start;
    // Only a convenience: if the folder cannot be parsed, the dialog opens where the shell
    // chooses.
    if (SUCCEEDED(SHCreateItemFromParsingName(initialFolder.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(start.put())))) {
      dialog->SetFolder(start.get());
    }
  }
  // Cancelling also comes back as a failure code, so it ends here like an error.
  if (FAILED(dialog->Show(owner))) return std::nullopt;

  ComPtr<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put()))) return std::nullopt;
  CoTaskString path;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || path.get() == nullptr) {
    return std::nullopt;
  }
  return std::wstring(path.get());
}

}  // namespace vexa
