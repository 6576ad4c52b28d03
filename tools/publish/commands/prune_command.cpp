// prune: the command line of PruneTarget.
#include <limits>

#include "tools/publish/commands/commands.h"
#include "tools/publish/commands/target_command.h"
#include "tools/publish/upload/prune.h"

namespace vexa::publish {
namespace {

// Reads and checks every option before opening the target, so a mistyped number is reported before
// the target or its credentials come into play.
int RunPrune(const ParsedCommand& command, Console& console) {
  PruneRequest request;
  // Number raises UsageError for a value outside the range, so an empty result here can only mean
  // that --keep was not given. The minimum is 1 because the live release counts as one of those
  // kept.
  const std::optional<uint64_t> keep = command.Number("keep", 1, std::numeric_limits<uint32_t>::max());
  // Raised as a UsageError so that RunPublish prints the --help hint and returns 2, not 1.
  if (!keep) throw UsageError("--keep <N> is required: the number of releases kept whole, the live one among them");
  request.keep = *keep;
  request.dryRun = command.Flag("dry-run");
  // The upper limit is 365 days in seconds (365 * 86400 = 31536000). The default replaces only an
  // absent option: "--margin 0" stays 0 and leaves just the cache lifetime to wait for.
  request.marginSeconds = command.Number("margin", 0, 31536000).value_or(DefaultPruneMargin);
  request.jobs = TargetJobs(command);
  const std::unique_ptr<PushTarget> target = TargetOf(command, 0);
  // No result is looked at here, so a refusal gives exit code 1 only by being raised as an
  // exception.
  PruneTarget(request, *target, console);
  return 0;
}

}  // namespace

// WithTargetOptions adds the options that TargetJobs and TargetOf read; without it ParseCommand
// would refuse them as unknown.
Command PruneCommand() {
  return {CommandSpec{"prune",
                      {"target"},
                      WithTargetOptions({{"keep", true}, {"dry-run", false}, {"margin", true}}),
                      "usage: vexa-publish prune <target> --keep <N> [options]\n"
                      "\n"
                      "Removes from a target that vexa-publish push publishes to the files that none of its last N\n"
                      "releases names: the live release and the N - 1 made live before it stay whole, and so does\n"
                      "every release a push is still putting up. Removed are the objects no kept release names, the\n"
                      "files at paths that only older releases named, and those releases' records. Nothing else\n"
                      "on the target is touched.\n"
                      "\n"
                      "It refuses while a launcher may still be working from a release it would remove: caches may\n"
                      "hand out a replaced list for its cache lifetime after the release that replaced it went live\n"
                      "(push records both), and a launcher that read it fetches its files until its update is done,\n"
                      "which the margin allows for.\n"
                      "\n"
                      "  --keep <N>          releases kept whole, the live one among them (1 or more)\n"
                      "  --dry-run           list what would be removed and when that is safe; remove nothing\n"
                      "  --margin <seconds>  how long after a replaced list's cache lifetime its files stay (default 3600)\n"
                      "  --jobs <N>          files removed at once (default 4)\n"
                      "  --endpoint <URL>    the object store's server, as for push\n"
                      "  --ca-file <file>    PEM certificates to trust for HTTPS (default: the system's)\n"
                      "\n"
                      "The object store's credentials come from the environment, as for push.\n"},
          RunPrune};
}

}  // namespace vexa::publish
