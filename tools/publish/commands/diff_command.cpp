// diff: what changes between two releases and what a player downloads.
#include "tools/publish/release/chunk_reuse.h"
#include "tools/publish/commands/commands.h"
#include "tools/publish/release/release_diff.h"
#include "tools/publish/release/release_source.h"

namespace vexa::publish {
namespace {

// Both lists are read and checked before anything is compared, so a release that cannot be read
// ends the run with nothing on standard output.
int RunDiff(const ParsedCommand& command, Console& console) {
  // One set of TLS settings serves both releases, so a single --ca-file has to cover both servers
  // when both arguments are URLs.
  const TlsSettings tls{command.Value("ca-file").value_or("")};
  // Indexing is in range because ParseCommand has matched the number of positionals to the spec,
  // and RunPublish answers --help before it gets here.
  const CheckedRelease older = ReadCheckedRelease(command.positionals[0], tls, "The release");
  const CheckedRelease newer = ReadCheckedRelease(command.positionals[1], tls, "The release");
  ReleaseDiff diff = DiffReleases(older, newer);
  // Works on the finished diff, so it has to run after DiffReleases and before the summary. The
  // two opened sources are temporaries that live until this statement ends; nothing may keep a
  // reference to them afterwards.
  PredictChunkReuse(diff, older, *OpenReleaseSource(command.positionals[0], tls), newer,
                    *OpenReleaseSource(command.positionals[1], tls));
  WriteDiffSummary(console.out, diff);
  // Differences are a result and not a failure: unlike the diff utility, this exits with 0 whether
  // or not the releases differ.
  return 0;
}

}  // namespace

Command DiffCommand() {
  return {CommandSpec{"diff",
                      {"previous release", "new release"},
                      {{"ca-file", true}},
                      "usage: vexa-publish diff <previous release> <new release> [--ca-file <file>]\n"
                      "\n"
                      "Compares two releases, each a release folder or a base URL (https://..., or\n"
                      "http://127.0.0.1:PORT/... for tests): the files added, changed and removed, and what a player\n"
                      "whose folder holds the previous release downloads to reach the new one. Server-only files\n"
                      "are listed but never fetched by players; configuration files a player already has are kept.\n"
                      "Where the new release gives a file a chunk index, the prediction is what a launcher that\n"
                      "reads it fetches: the index and the chunks missing from the player's older files (the same\n"
                      "file and the files the new release drops), read from their indexes or their bytes.\n"
                      "The last line has the form of the launcher's --sync report:\n"
                      "  predicted: version=<V>, updatedFiles=<N>, downloadedBytes=<B>\n"
                      "\n"
                      "  --ca-file <file>   PEM certificates to trust for HTTPS (default: the system's)\n"},
          RunDiff};
}

}  // namespace vexa::publish
