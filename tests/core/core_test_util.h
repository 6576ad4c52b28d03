// Helpers shared by the engine tests: directory links and a second process that holds a file
// open, besides the release documents and error texts of release_test_util.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/core/release_test_util.h"

namespace vexa::test {

// A directory link made for a test, removed again (the link only) when the object ends.
// Tries the platform call first, then (under Wine, whose own call leaves no link) a symbolic
// link made by the Linux "ln" through Wine's Unix file names.
class DirectoryLink {
 public:
  ~DirectoryLink();
  DirectoryLink(const DirectoryLink&) = delete;
  DirectoryLink& operator=(const DirectoryLink&) = delete;

  // Null when this platform gives no directory link.
  static std::unique_ptr<DirectoryLink> Make(const std::filesystem::path& link, const std::filesystem::path& target);

 private:
  DirectoryLink(std::filesystem::path link, std::string unixLink)
      : link_(std::move(link)), unixLink_(std::move(unixLink)) {}
  std::filesystem::path link_;
  std::string unixLink_;  // set when made on the Linux side
};

// Another process (tests/programs/lock_holder) holding a file open until destroyed.
class HeldByOtherProcess {
 public:
  enum class Share { None, ReadWrite };
  // Waits until the holder has the file open; throws when it could not open it.
  HeldByOtherProcess(const std::filesystem::path& file, Share share);
  ~HeldByOtherProcess();
  HeldByOtherProcess(const HeldByOtherProcess&) = delete;
  HeldByOtherProcess& operator=(const HeldByOtherProcess&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs lock_holder on the file and returns its exit code when it could not open the file (the
// Windows error), or 0 when it could (it is released at once).
uint32_t TryOpenFromOtherProcess(const std::filesystem::path& file, HeldByOtherProcess::Share share);

}  // namespace vexa::test
