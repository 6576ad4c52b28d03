// The progress of build and verify: a bar redrawn in place on a terminal, plain lines otherwise.
#include "tools/publish/common/progress_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vexa::publish {
namespace {

TEST(ProgressReport, PlainLinesAtEveryTenthAndOnceAtTheEnd) {
  std::ostringstream out;
  ProgressReport progress(out, false, "hashing", 4, 4000);
  for (int file = 0; file < 4; ++file) {
    for (int block = 0; block < 4; ++block) progress.AddBytes(250);
    progress.FileDone();
  }
  progress.Finish();
  // A line each time the bytes cross another tenth of the whole; the last one waits for the last file.
  EXPECT_EQ(out.str(),
            "hashing 12%: 0 of 4 files, 500 B of 3.9 KiB\n"
            "hashing 25%: 0 of 4 files, 1000 B of 3.9 KiB\n"
            "hashing 31%: 1 of 4 files, 1.2 KiB of 3.9 KiB\n"
            "hashing 43%: 1 of 4 files, 1.7 KiB of 3.9 KiB\n"
            "hashing 50%: 1 of 4 files, 2.0 KiB of 3.9 KiB\n"
            "hashing 62%: 2 of 4 files, 2.4 KiB of 3.9 KiB\n"
            "hashing 75%: 2 of 4 files, 2.9 KiB of 3.9 KiB\n"
            "hashing 81%: 3 of 4 files, 3.2 KiB of 3.9 KiB\n"
            "hashing 93%: 3 of 4 files, 3.7 KiB of 3.9 KiB\n"
            "hashing 100%: 4 of 4 files, 3.9 KiB of 3.9 KiB\n");
}

TEST(ProgressReport, EmptyFilesCountByFilesAndAnEmptyRunEndsWithOneLine) {
  std::ostringstream files;
  ProgressReport progress(files, false, "verifying", 2, 0);
  progress.FileDone();
  progress.FileDone();
  progress.Finish();
  EXPECT_EQ(files.str(), "verifying 50%: 1 of 2 files, 0 B of 0 B\nverifying 100%: 2 of 2 files, 0 B of 0 B\n");

  std::ostringstream none;
  ProgressReport nothing(none, false, "verifying", 0, 0);
  nothing.Finish();
  EXPECT_EQ(none.str(), "verifying 100%: 0 of 0 files, 0 B of 0 B\n");
}

TEST(ProgressReport, OnATerminalABarIsRedrawnInPlaceAndEndsTheLine) {
  std::ostringstream out;
  ProgressReport progress(out, true, "hashing", 1, 100);
  progress.AddBytes(50);
  progress.AddBytes(50);  // drawn only when the redraw interval has passed meanwhile
  progress.FileDone();
  progress.Finish();
  const std::string text = out.str();
  const std::string first = "\r[###############...............] hashing 50%: 0 of 1 files, 50 B of 100 B   ";
  const std::string last = "\r[##############################] hashing 100%: 1 of 1 files, 100 B of 100 B   \n";
  EXPECT_EQ(text.rfind(first, 0), 0u) << text;
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, redrawn in place";
}

}  // namespace
}  // namespace vexa::publish
