// push: the command line of PushRelease.
#include <limits>

#include "tools/publish/commands/commands.h"
#include "tools/publish/commands/target_command.h"
#include "tools/publish/keys/release_keys.h"
#include "tools/publish/upload/push.h"

namespace vexa::publish {
namespace {

// Gathers the request from the options, then opens the target, then pushes. A malformed key or
// number therefore stops the command before the target is opened.
int RunPush(const ParsedCommand& command, Console& console) {
  PushRequest request;
  request.releaseFolder = command.positionals[0];
  // Without --keys and --key-file no key is added to the request, and the release is then verified
  // without its signature, as the help text says.
  if (const auto keys = command.Value("keys")) request.keys = ParsePublicKeys(*keys);
  // Appends to what --keys gave, so both options may be used together. The order matters: the line
  // above assigns the whole list and would drop this key if it ran second.
  if (const auto file = command.Value("key-file")) request.keys.push_back(ReadPublicKeyFile(*file));
  // Accepts 0 up to 365 days (365 * 86400 = 31536000 seconds). An explicit 0 is kept, since the
  // default only stands in for an absent option.
  request.maxAge = command.Number("max-age", 0, 31536000).value_or(DefaultListMaxAge);
  request.jobs = TargetJobs(command);
  // Index 1 is the target, as index 0 is the release folder; both follow the order of the names in
  // PushCommand's spec.
  const std::unique_ptr<PushTarget> target = TargetOf(command, 1);
  // The exit code does not depend on a return value: a push that is refused or fails has to raise
  // an exception, which RunPublish turns into 1.
  PushRelease(request, *target, console);
  return 0;
}

}  // namespace

// The spec and RunPush have to agree. An option read there but not declared here could never be
// given, because ParseCommand refuses unknown names, and one declared without a value would end up
// among the flags, where Value does not look. The shared target options are appended by
// WithTargetOptions.
Command PushCommand() {
  return {CommandSpec{"push",
                      {"release folder", "target"},
                      WithTargetOptions({{"keys", true}, {"key-file", true}, {"max-age", true}}),
                      "usage: vexa-publish push <release folder> <target> [options]\n"
                      "\n"
                      "Makes a release live on its server in the order that keeps players safe. The target is the\n"
                      "web server's folder (local or mounted), or s3://<bucket>/<prefix>/ on an S3-compatible store.\n"
                      "The release is verified first (its signature too, with --keys or --key-file) and refused\n"
                      "before anything is sent when it does not verify. Then, each step after the one before it:\n"
                      "  1. its record: the list as releases/<serial>.json, and its signature;\n"
                      "  2. every object (objects/...) the target lacks; one already there with its size is never\n"
                      "     sent again or replaced;\n"
                      "  3. every file at its path that the target does not hold with its bytes (copied from its\n"
                      "     object on the target where it can);\n"
                      "  4. manifest.json.sig, then manifest.json: the release is live;\n"
                      "  5. releases/<serial>.live.json: when it went live, which prune reads.\n"
                      "A push that fails or is stopped leaves the previous release live, never a list without\n"
                      "the files it names; run it again and it sends only what is missing.\n"
                      "\n"
                      "An object store is given each file's Cache-Control: objects \"public, max-age=31536000,\n"
                      "immutable\", the list, its signature and the paths \"max-age=<--max-age>\". A web server gives\n"
                      "its folder's headers itself: set it up to send the same (docs/studio.md).\n"
                      "\n"
                      "The object store's credentials and region come from the environment only:\n"
                      "AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN (when the credentials need it),\n"
                      "AWS_REGION (or AWS_DEFAULT_REGION; default us-east-1).\n"
                      "\n"
                      "  --keys <text>        the launcher's VEXA_RELEASE_KEYS value: the signature must verify\n"
                      "  --key-file <file>    a PEM public key, the same way\n"
                      "  --max-age <seconds>  the list's, the signature's and the paths' cache lifetime (default 60)\n"
                      "  --jobs <N>           files sent at once, each on a connection of its own (default 4)\n"
                      "  --endpoint <URL>     the object store's server (default https://s3.<region>.amazonaws.com/);\n"
                      "                       HTTPS, or http://127.0.0.1:PORT/ for tests\n"
                      "  --ca-file <file>     PEM certificates to trust for HTTPS (default: the system's)\n"},
          RunPush};
}

}  // namespace vexa::publish
