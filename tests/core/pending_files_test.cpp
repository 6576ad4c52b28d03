// The record of the files an apply may put in place: written and read back, and what a damaged
// record still tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pending_files.h"

namespace vexa {
namespace {

const std::string DigestA(64, 'a');
// Differs from DigestA so that digests swapped between two entries would show.
const std::string DigestB(64, 'b');

TEST(PendingFiles, AreWrittenAsAListOfEntriesAndReadBack) {
  // The upper-case letter and the size 0 must both survive the round trip, as must the order of
  // the entries.
  const std::vector<Entry> entries = {{"content/maps/canyon.bsp", 12, DigestA}, {"bin/Extra.dll", 0, DigestB}};
  const std::string text = PendingFilesText(entries);
  // The keys come out in alphabetical order and without spaces.
  EXPECT_EQ(text, "[{\"path\":\"content/maps/canyon.bsp\",\"sha256\":\"" + DigestA + "\",\"size\":12},"
                  "{\"path\":\"bin/Extra.dll\",\"sha256\":\"" + DigestB + "\",\"size\":0}]");
  EXPECT_EQ(ParsePendingFiles(text), entries);
  EXPECT_EQ(PendingFilesText({}), "[]");
}

TEST(PendingFiles, AnEntryThatBreaksTheReleaseRulesIsLeftOut) {
  // Its keys stand in another order than the written ones, so reading must go by name and not by
  // position.
  const std::string good = "{\"path\":\"bin/extra.dll\",\"size\":1,\"sha256\":\"" + DigestA + "\"}";
  struct Case {
    const char* name;
    std::string entry;
  };
  const Case cases[] = {
      {"a path outside the game's folders", "{\"path\":\"../setup.exe\",\"size\":1,\"sha256\":\"" + DigestA + "\"}"},
      {"a path into saved data", "{\"path\":\"content/save/a.bsp\",\"size\":1,\"sha256\":\"" + DigestA + "\"}"},
      {"a negative size", "{\"path\":\"bin/a.dll\",\"size\":-1,\"sha256\":\"" + DigestA + "\"}"},
      {"an upper-case digest", "{\"path\":\"bin/a.dll\",\"size\":1,\"sha256\":\"" + std::string(64, 'A') + "\"}"},
      {"no digest", "{\"path\":\"bin/a.dll\",\"size\":1}"},
      {"not an object", "\"bin/a.dll\""},
  };
  for (const Case& c : cases) {
    // The good entry follows the bad one, so reading has to skip the bad entry and go on rather
    // than give up the whole list.
    const std::vector<Entry> read = ParsePendingFiles("[" + c.entry + "," + good + "]");
    EXPECT_EQ(read, (std::vector<Entry>{{"bin/extra.dll", 1, DigestA}})) << c.name;
  }
}

TEST(PendingFiles, ATextThatIsNotAListRecordsNothing) {
  // "[1,2]" is a list, but neither item is an entry; "[] []" has text after the list.
  for (const std::string text : {"", "{}", "[", "null", "[1,2]", "[] []"}) {
    EXPECT_TRUE(ParsePendingFiles(text).empty()) << text;
  }
  // The two brackets bring the text to MaxPendingFilesBytes + 2.
  std::string tooLong = "[" + std::string(MaxPendingFilesBytes, ' ') + "]";
  EXPECT_TRUE(ParsePendingFiles(tooLong).empty());
}

}  // namespace
}  // namespace vexa
