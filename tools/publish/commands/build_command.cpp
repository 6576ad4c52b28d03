// build: the command line of BuildRelease.
#include <limits>

#include "selfupdate/launcher_version.h"
#include "tools/publish/commands/commands.h"
#include "tools/publish/common/quoted_text.h"
#include "tools/publish/release/release_builder.h"

namespace vexa::publish {
namespace {

// Turns the parsed options into a BuildRequest and hands it to BuildRelease. The option checks
// made here throw UsageError before that call, so a command line they refuse starts no build.
int RunBuild(const ParsedCommand& command, Console& console) {
  BuildRequest request;
  // Both entries exist because ParseCommand refuses a count of positionals other than the two
  // named in the spec. It skips that check when help was asked for, so this function must not be
  // run for a command whose help is set.
  request.gameFolder = command.positionals[0];
  request.releaseFolder = command.positionals[1];
  // Required throws at the first option that is missing, so with several left out the message
  // names the earliest in this order: version, launcher, launcher-version.
  request.version = command.Required("version");
  request.launcherFile = command.Required("launcher");
  request.launcherVersion = command.Required("launcher-version");
  // Checked before anything is read or written, so that the message names the option (the release
  // list's own rule would name the list).
  if (!ReadLauncherVersion(request.launcherVersion)) {
    throw UsageError("--launcher-version " + Quoted(request.launcherVersion) +
                     " is not a launcher version: it takes X.Y.Z, three numbers of one to three digits (such as 1.1.1)");
  }
  request.usesClientDirectory = command.Flag("client-directory");
  // Stays without a value when the option is absent, which the check below relies on.
  request.previous = command.Value("previous");
  // The range is that of the type, so this refuses only text that is no 64-bit number. How the
  // serial compares with the previous release's is not checked here.
  request.serial = command.Number("serial", 0, std::numeric_limits<uint64_t>::max());
  // Tests whether the options were given, not what they hold, so --serial 0 counts as given.
  // Giving both is allowed: the serial then replaces the one derived from the previous release.
  if (!request.previous && !request.serial) {
    throw UsageError("give --previous <release folder or URL> (the release players have now), or --serial <n> for the first release");
  }
  request.placement = command.Flag("hard-link") ? Placement::HardLink : Placement::Copy;
  // The options beginning with no- are inverted here and for packed below, so leaving them out
  // means the feature is on.
  request.contentNames = !command.Flag("no-content-names");
  if (command.Flag("no-chunk-indexes")) {
    // Zero stands for no chunk indexes at all. That is why --chunk-threshold starts at 1: the
    // feature can be turned off only by its own option, not by a number.
    request.chunkThreshold = 0;
  } else {
    // With --chunk-threshold 1048576 files from 1 MiB up get an index; without the option
    // DefaultChunkThreshold applies. The number is in bytes, with no unit suffixes, since Number
    // accepts digits only.
    request.chunkThreshold = command.Number("chunk-threshold", 1, std::numeric_limits<uint64_t>::max()).value_or(DefaultChunkThreshold);
  }
  request.packed = !command.Flag("no-packed");
  // Number has already held the value between MinPackLevel and MaxPackLevel, so the cast to int
  // loses nothing. An out-of-range level is reported here, even when --no-packed is given too.
  request.packLevel = static_cast<int>(command.Number("pack-level", MinPackLevel, MaxPackLevel).value_or(DefaultPackLevel));
  // Asks for the raw option, because packLevel holds the default by now and no longer tells
  // whether a level was given.
  if (!request.packed && command.Value("pack-level")) throw UsageError("--pack-level and --no-packed exclude each other");
  // Zero can only mean that the option is absent, as --jobs 0 falls outside the range and is
  // refused. The usage text promises one thread per core for that case.
  request.threads = command.Number("jobs", 1, 4096).value_or(0);
  request.tls.caFile = command.Value("ca-file").value_or("");
  BuildRelease(request, console);
  // Reached only when BuildRelease returns normally; its exceptions pass through to the caller,
  // and no other exit code is produced here.
  return 0;
}

}  // namespace

// Pairs the option table and usage text with RunBuild. The names in the table must match the
// strings RunBuild asks for, because both sides are plain text and the compiler notices no
// difference. An option missing from the table is refused by ParseCommand as unknown.
Command BuildCommand() {
  // The boolean says whether an option takes a value, and so where ParseCommand stores it: true
  // goes to values, read by Required, Value and Number; false goes to flags, read by Flag. The
  // positional names also appear in the message for a wrong count. Defaults and ranges in the
  // usage text are typed out, so a changed constant such as DefaultPackLevel needs its line there
  // changed as well.
  return {CommandSpec{"build",
                      {"game folder", "release folder"},
                      {{"version", true},
                       {"launcher", true},
                       {"launcher-version", true},
                       {"client-directory", false},
                       {"previous", true},
                       {"serial", true},
                       {"hard-link", false},
                       {"no-content-names", false},
                       {"chunk-threshold", true},
                       {"no-chunk-indexes", false},
                       {"pack-level", true},
                       {"no-packed", false},
                       {"jobs", true},
                       {"ca-file", true}},
                      "usage: vexa-publish build <game folder> <release folder> --version <V>\n"
                      "           --launcher <VEXA-Launcher.exe> --launcher-version <X.Y.Z>\n"
                      "           (--previous <release folder or URL> | --serial <N>) [options]\n"
                      "\n"
                      "Builds a release folder that every launcher accepts: \"manifest.json\", the game files at the\n"
                      "places the launcher fetches them from, and \"VEXA-Launcher.exe\". Before anything is written\n"
                      "the result is checked with the launcher's own rules; anything a launcher would refuse is\n"
                      "refused with the launcher's message and the paths concerned, and so are symbolic links and\n"
                      "files that change while they are read. Every file is read once, on every core.\n"
                      "\n"
                      "Every listed file (server-only ones too) and the launcher build are also put under their\n"
                      "content name, objects/<sha256>, as a hard link to their copy (a second copy only where the\n"
                      "file system cannot link), and the list says \"contentNames\": true. Launchers that read the key\n"
                      "fetch every file by that name, whose bytes never change, so a CDN may cache objects/ for ever;\n"
                      "older launchers keep fetching the paths.\n"
                      "\n"
                      "Every file of at least 4 MiB (server-only files aside) gets a chunk index: the file cut into\n"
                      "content-defined chunks of 16 KiB to 256 KiB, each with its length and SHA-256, made in the same\n"
                      "read as its digest and stored as objects/<sha256 of the index>, which the file's entry names\n"
                      "(\"chunks\"). Launchers that read it fetch only the chunks a player's older files lack; older\n"
                      "launchers ignore it.\n"
                      "\n"
                      "Every file gets a packed object where zstd pays (server-only files aside), made in the same\n"
                      "read: a file with a chunk index its chunks as independent zstd frames (a chunk that does not\n"
                      "shrink by 3 % stored as it is) with a packed index of each chunk's packed length, any other\n"
                      "file of up to 4 MiB one zstd frame; kept only when at least 3 % smaller than the file (and\n"
                      "1 KiB for a whole-file one), under objects/<sha256>, named by the file's entry (\"packed\").\n"
                      "Launchers that read them receive fewer bytes; older launchers ignore the key.\n"
                      "\n"
                      "  --version <V>             the release version (1 to 60 of A-Z a-z 0-9 . _ -)\n"
                      "  --launcher <file>         the launcher build the release offers\n"
                      "  --launcher-version <X.Y.Z> that build's version; launchers only take a newer one\n"
                      "  --client-directory        put the game files under Client/ (\"gameDirectory\": \"Client\")\n"
                      "  --previous <folder|URL>   the release players have now: the new serial is one above\n"
                      "                            its serial unless --serial says otherwise, and the changes and\n"
                      "                            download size are printed\n"
                      "  --serial <N>              the new release's serial: required for the first release; with\n"
                      "                            --previous, any number above the previous release's serial\n"
                      "  --hard-link               hard-link the game files into the release instead of copying\n"
                      "                            them (same file system; later changes to a game file then\n"
                      "                            change the release too)\n"
                      "  --no-content-names        no objects/ and no \"contentNames\": launchers fetch every file by\n"
                      "                            its path, as from releases built before content names\n"
                      "  --chunk-threshold <bytes> the smallest file that gets a chunk index (default 4194304)\n"
                      "  --no-chunk-indexes        no chunk indexes: players download every changed file whole\n"
                      "  --pack-level <1-19>       zstd's level for packed objects (default 3; 19 packs a few per\n"
                      "                            cent smaller and takes many times longer)\n"
                      "  --no-packed               no packed objects: the release exactly as before them\n"
                      "  --jobs <N>                threads that hash (default: one per core)\n"
                      "  --ca-file <file>          PEM certificates to trust for an HTTPS --previous\n"
                      "\n"
                      "The release folder must not exist yet, or be empty. Progress goes to standard error, the\n"
                      "summary to standard output.\n"},
          RunBuild};
}

}  // namespace vexa::publish
