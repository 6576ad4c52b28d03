// Helpers shared by the engine tests: error texts, release documents, directory links and a
// second process that holds a file open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa::test {

// The text a user would see for what the call raised (DescribeError, as UTF-8), or
// "no error" when it returned normally. Exceptions that are not std::exception escape.
std::string ErrorText(const std::function<void()>& call);

// The generic text for JSON library errors.
inline constexpr char InvalidRecordText[] = "The release list or local installation record is invalid.";

// A digest text made of one repeated hexadecimal character.
std::string FakeDigest(char hex = 'a');

// A valid release list: schema 2, product "vexa", version "1.0.0" and the ten required files
// (size 1 each).
nlohmann::json ValidReleaseDocument();
nlohmann::json FileEntry(std::string_view path, uint64_t size = 1, std::string_view sha256 = {});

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
