// The commands of vexa-publish. Each takes its parsed command line, writes to the console and
// returns the exit code (0 success, 1 failure); failures may also be raised.
#pragma once

#include <vector>

#include "tools/publish/commands/command_line.h"
#include "tools/publish/common/console.h"

namespace vexa::publish {

using CommandHandler = int (*)(const ParsedCommand&, Console&);

struct Command {
  CommandSpec spec;
  CommandHandler run;
};

Command KeygenCommand();
Command BuildCommand();
Command SignCommand();
Command DiffCommand();
Command VerifyCommand();
Command PushCommand();
Command PruneCommand();

}  // namespace vexa::publish
