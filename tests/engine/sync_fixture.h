// A folder to synchronise, a test release server with a release to publish on it, and the
// product's services for a test to replace, for the tests of Synchronize.
#pragma once

#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/synchronize.h"
#include "tests/support/release_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_release.h"

namespace vexa::test {

class SyncFixture : public ::testing::Test {
 protected:
  // The release is not published yet; the folder below the temporary folder does not exist.
  SyncFixture(std::string version, const wchar_t* folderName)
      : release_(std::move(version)), folder_(temp_ / folderName), services_(ProductSyncServices()) {}

  // Synchronize through services_. The launcher gives no folder when it updates only itself.
  UpdateResult Sync(UpdateMode mode = UpdateMode::GameOnly, const ProgressCallback& progress = {}) {
    return SynchronizeWith(services_, mode == UpdateMode::LauncherOnly ? L"" : folder_.wstring(), server_.BaseUrl(),
                           cancel_, progress, mode);
  }

  // A run paused once the server holds an answer (a behavior with stallAfter must be set): the
  // message it ended with; the pause flag is cleared again after it.
  std::string SyncPausedAtStall() {
    std::future<std::string> run = std::async(std::launch::async, [this] { return SyncError(); });
    const bool stalled = server_.WaitForStall();
    cancel_ = true;
    server_.ReleaseStalls();
    std::string error = run.get();
    cancel_ = false;
    return stalled ? error : "no answer was held";
  }

  // The message of the error Sync raised, or "(no error)" when it went through.
  std::string SyncError(UpdateMode mode = UpdateMode::GameOnly) {
    return ErrorMessageOf([&] { Sync(mode); });
  }

  template <typename Call>
  static std::string ErrorMessageOf(Call&& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }

  // The requests for release files (those below "Client/") the server has seen.
  size_t FileRequests() const {
    size_t count = 0;
    for (const auto& request : server_.Requests()) count += request.path.starts_with("/vexa/Client/");
    return count;
  }

  // A file or folder in the installation's state folder.
  std::filesystem::path State(const wchar_t* name) const { return folder_ / L".vexa-launcher" / name; }

  TempDir temp_;
  ReleaseServer server_;
  TestRelease release_;
  std::filesystem::path folder_;
  CancelFlag cancel_{false};
  SyncServices services_;
};

}  // namespace vexa::test
