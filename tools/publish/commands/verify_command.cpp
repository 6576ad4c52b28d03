// verify: the command line of VerifyRelease.
#include "tools/publish/commands/commands.h"
#include "tools/publish/keys/release_keys.h"
#include "tools/publish/release/release_verifier.h"

namespace vexa::publish {
namespace {

// Has two ways to fail: a release that does not verify makes VerifyRelease return false, which
// becomes 1 here, while an exception becomes 1 in RunPublish, with its message on standard error.
int RunVerify(const ParsedCommand& command, Console& console) {
  VerifyOptions options;
  if (const auto keys = command.Value("keys")) options.keys = ParsePublicKeys(*keys);
  // Adds to the keys from --keys and so has to follow that assignment, which replaces the whole
  // list.
  if (const auto file = command.Value("key-file")) options.keys.push_back(ReadPublicKeyFile(*file));
  // Reads --jobs itself, with its own upper limit of 4096, where TargetJobs stops at 64; the
  // default of 4 is the same.
  options.threads = command.Number("jobs", 1, 4096).value_or(4);
  const TlsSettings tls{command.Value("ca-file").value_or("")};
  // The opened source is a temporary that lives until VerifyRelease has returned, so no thread may
  // still be using it after that.
  return VerifyRelease(*OpenReleaseSource(command.positionals[0], tls), options, console) ? 0 : 1;
}

}  // namespace

// Declares --jobs and --ca-file directly and not through WithTargetOptions, which would also make
// the parser accept --endpoint, an option RunVerify does not read.
Command VerifyCommand() {
  return {CommandSpec{"verify",
                      {"release folder or URL"},
                      {{"keys", true}, {"key-file", true}, {"jobs", true}, {"ca-file", true}},
                      "usage: vexa-publish verify <release folder or base URL> [options]\n"
                      "\n"
                      "Checks a release as a launcher would: the signature of \"manifest.json\" when a key is given,\n"
                      "the launcher's rules on the release list, then the size and SHA-256 of every listed file and\n"
                      "of \"VEXA-Launcher.exe\", and, when the list says \"contentNames\": true, of the object\n"
                      "objects/<sha256> of each (from a URL, fetched by that name as a launcher fetches it). Every\n"
                      "mismatch is reported; the exit code is 0 only when all is well. A URL is HTTPS, or plain\n"
                      "HTTP to 127.0.0.1 for tests; it names a folder, so a final \"/\" is added when it has none.\n"
                      "\n"
                      "  --keys <text>        the launcher's VEXA_RELEASE_KEYS value (one key, or two separated by \";\")\n"
                      "  --key-file <file>    a PEM public key (as `openssl ec -pubout` writes it)\n"
                      "  --jobs <N>           files checked at once (default 4)\n"
                      "  --ca-file <file>     PEM certificates to trust for HTTPS (default: the system's)\n"},
          RunVerify};
}

}  // namespace vexa::publish
