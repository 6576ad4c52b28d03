/*
 * Builds the argument lists that pass paths, process ids and digests from one hand-off process to
 * the next. Values are identified by position alone, so a changed order must be matched where the
 * arguments are read.
 */
#include "selfupdate/handoff_arguments.h"

namespace vexa {
namespace {

// Digests are lower-case hex, so a byte-wise widening is exact.
std::wstring WidenAscii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::vector<std::wstring> ApplyUpdateArguments(const std::filesystem::path& launcher, uint32_t processId,
                                               std::string_view oldDigest, std::string_view newDigest,
                                               bool reopen) {
  return {L"--apply-launcher-update", launcher.wstring(), std::to_wstring(processId), WidenAscii(oldDigest),
          WidenAscii(newDigest), reopen ? L"reopen" : L"quiet"};
}

std::vector<std::wstring> RestartArguments(bool reopen, const std::filesystem::path& updateFolder,
                                           uint32_t processId) {
  // With reopen false, folder F and id 42 this gives "--clean-launcher-update", F, "42".
  return {reopen ? L"--launcher-updated" : L"--clean-launcher-update", updateFolder.wstring(),
          std::to_wstring(processId)};
}

}  // namespace vexa
