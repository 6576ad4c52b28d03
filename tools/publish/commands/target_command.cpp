/*
 * Keeps the option names that push and prune share in one place, next to the functions that read
 * them back, so that both commands parse and apply them alike.
 */
#include "tools/publish/commands/target_command.h"

#include <cstdlib>

#include "tools/publish/upload/target_open.h"

namespace vexa::publish {

std::vector<OptionSpec> WithTargetOptions(std::vector<OptionSpec> own) {
  own.insert(own.end(), {{"jobs", true}, {"endpoint", true}, {"ca-file", true}});
  return own;
}

uint64_t TargetJobs(const ParsedCommand& command) { return command.Number("jobs", 1, 64).value_or(4); }

// Opens the target from the positional at the caller's index.
std::unique_ptr<PushTarget> TargetOf(const ParsedCommand& command, size_t positional) {
  const TargetOptions options{command.Value("endpoint"), TlsSettings{command.Value("ca-file").value_or("")}};
  return OpenPushTarget(command.positionals.at(positional), options, std::getenv);
}

}  // namespace vexa::publish
