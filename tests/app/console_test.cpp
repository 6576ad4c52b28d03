// WriteConsoleLine: UTF-8 bytes and CR LF in one write; a missing handle is silent.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "app/console.h"
#include "core/unique_handle.h"

namespace vexa {
namespace {

// Points one standard handle at a pipe for the life of the object.
class CapturedStream {
 public:
  explicit CapturedStream(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, nullptr, 1 << 16);
    read_.reset(read);
    write_.reset(write);
    SetStdHandle(which_, write);
  }
  ~CapturedStream() { SetStdHandle(which_, saved_); }

  std::string Take() {
    SetStdHandle(which_, saved_);
    write_.reset();
    std::string bytes;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(read_.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  UniqueHandle read_;
  UniqueHandle write_;
};

TEST(WriteConsoleLine, WritesUtf8FollowedByCrLf) {
  CapturedStream out(STD_OUTPUT_HANDLE);
  WriteConsoleLine(L"version=1.0 \u00e9\u20ac\U0001F680", StdStream::Output);
  EXPECT_EQ(out.Take(), "version=1.0 \xc3\xa9\xe2\x82\xac\xf0\x9f\x9a\x80\r\n");
}

TEST(WriteConsoleLine, ErrorStreamIsSeparate) {
  CapturedStream err(STD_ERROR_HANDLE);
  CapturedStream out(STD_OUTPUT_HANDLE);
  WriteConsoleLine(L"", StdStream::Error);
  EXPECT_EQ(out.Take(), "");
  EXPECT_EQ(err.Take(), "\r\n");
}

// Without a usable handle the line goes nowhere (no failure, nothing written to the other
// stream), and the next line written once a handle is back arrives alone.
TEST(WriteConsoleLine, MissingHandleIsSilent) {
  CapturedStream err(STD_ERROR_HANDLE);
  CapturedStream out(STD_OUTPUT_HANDLE);
  const HANDLE pipe = GetStdHandle(STD_OUTPUT_HANDLE);
  for (const HANDLE missing : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
    SetStdHandle(STD_OUTPUT_HANDLE, missing);
    WriteConsoleLine(L"nobody reads this", StdStream::Output);
  }
  SetStdHandle(STD_OUTPUT_HANDLE, pipe);
  WriteConsoleLine(L"after", StdStream::Output);
  EXPECT_EQ(out.Take(), "after\r\n");
  EXPECT_EQ(err.Take(), "");
}

}  // namespace
}  // namespace vexa
