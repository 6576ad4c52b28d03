// What push and prune share on their command lines: --jobs, and the target a positional names,
// reached as --endpoint and --ca-file say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/publish/layer.h"
#include "tools/publish/commands/command_line.h"
#include "tools/publish/upload/push_target.h"

namespace vexa::publish {

// The command's own options followed by --jobs, --endpoint and --ca-file.
std::vector<OptionSpec> WithTargetOptions(std::vector<OptionSpec> own);

// --jobs: files at once, 1 to 64 (default 4).
uint64_t TargetJobs(const ParsedCommand& command);

// The target the positional argument names, opened with --endpoint and --ca-file (and the object
// store's credentials from the environment).
std::unique_ptr<PushTarget> TargetOf(const ParsedCommand& command, size_t positional);

}  // namespace vexa::publish
