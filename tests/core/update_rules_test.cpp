// What an update does with each file: fetch it, or leave it for a stated reason; and which files
// of the installed release it deletes once the new release stops listing them.
#include "core/update_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa {
namespace {

TEST(DecideFileTest, FetchedUnlessUpToDateAPlayersConfigurationOrServerOnly) {
  struct Case {
    const char* path;
    FolderCopy copy;
    FileDecision expected;
  };
  const Case cases[] = {
      // An ordinary file: fetched unless the folder's copy matches.
      {"bin/client.dll", FolderCopy::None, FileDecision::Fetch},
      {"bin/client.dll", FolderCopy::Other, FileDecision::Fetch},
      {"bin/client.dll", FolderCopy::Matching, FileDecision::UpToDate},
      // A preserved configuration file reaches a player who has none, and only then.
      {"cfg/autoexec.cfg", FolderCopy::None, FileDecision::Fetch},
      {"cfg/autoexec.cfg", FolderCopy::Other, FileDecision::PlayersCopy},
      {"cfg/autoexec.cfg", FolderCopy::Matching, FileDecision::UpToDate},
      {"cfg/maplist.txt", FolderCopy::Other, FileDecision::PlayersCopy},
      {"cfg/stats.txt", FolderCopy::Other, FileDecision::PlayersCopy},
      // Configuration the game owns is replaced like any file.
      {"cfg/gameinfo.txt", FolderCopy::Other, FileDecision::Fetch},
      {"cfg/valve.rc", FolderCopy::Other, FileDecision::Fetch},
      // Server-only files never reach players, whatever the folder holds.
      {"bin/dedicated.dll", FolderCopy::None, FileDecision::ServerOnly},
      {"bin/dedicated.dll", FolderCopy::Other, FileDecision::ServerOnly},
      {"content/maps/server/a.bsp", FolderCopy::None, FileDecision::ServerOnly},
      {"bin/dedicated.dll", FolderCopy::Matching, FileDecision::UpToDate},
      // Both a server-only name and a preserved configuration file: the player's copy is named first.
      {"cfg/server.cfg", FolderCopy::Other, FileDecision::PlayersCopy},
      {"cfg/server.cfg", FolderCopy::None, FileDecision::ServerOnly},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideFile(c.path, c.copy), c.expected) << c.path << " copy " << static_cast<int>(c.copy);
  }
}

TEST(RemovesUnlistedFileTest, EverythingButThePlayersConfiguration) {
  EXPECT_TRUE(RemovesUnlistedFile("content/maps/old.bsp"));
  EXPECT_TRUE(RemovesUnlistedFile("bin/old.dll"));
  EXPECT_TRUE(RemovesUnlistedFile("cfg/gameinfo.txt"));
  EXPECT_FALSE(RemovesUnlistedFile("cfg/autoexec.cfg"));
  EXPECT_FALSE(RemovesUnlistedFile("cfg/mapcycle.txt"));
}

}  // namespace
}  // namespace vexa
