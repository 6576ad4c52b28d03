/*
 * Turns one command line into one exit code. The first argument picks an entry from the command
 * table, ParseCommand checks the rest against that entry's spec, and the entry's handler runs with
 * the result. Requests for help and the version are answered before any handler runs. Exceptions
 * derived from std::exception that parsing or a handler raises end here as a message on standard
 * error and an exit code.
 */
#include "tools/publish/commands/publish.h"

#include "core/constants.h"
#include "tools/publish/commands/commands.h"
#include "tools/publish/common/error_text.h"

namespace vexa::publish {
namespace {

constexpr char Usage[] =
    "vexa-publish: builds, signs, compares, verifies and publishes Starfold Ascend releases with the launcher's\n"
    "own rules.\n"
    "\n"
    "usage: vexa-publish <command> [arguments] [options]\n"
    "\n"
    "commands:\n"
    "  keygen   make a release signing key and print its public key for VEXA_RELEASE_KEYS\n"
    "  build    build a release folder from a game folder\n"
    "  sign     sign the release list of a release folder\n"
    "  diff     compare two releases: what changes and what players download\n"
    "  verify   check a release folder or a published release against its release list\n"
    "  push     make a release folder live on a web server's folder or an S3-compatible store\n"
    "  prune    remove from a target what none of its last releases names\n"
    "\n"
    "Run vexa-publish <command> --help for its arguments and options; vexa-publish --version prints\n"
    "the launcher version whose rules this tool applies.\n";

std::vector<Command> Commands() {
  return {KeygenCommand(), BuildCommand(), SignCommand(), DiffCommand(), VerifyCommand(), PushCommand(), PruneCommand()};
}

}  // namespace

int RunPublish(const std::vector<std::string>& arguments, Console& console) {
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
    if (arguments.size() == 2) return RunPublish({arguments[1], "--help"}, console);
    (arguments.empty() ? console.err : console.out) << Usage;
    // Help that was asked for is a success on standard output; an empty command line gets the same
    // text on standard error and counts as a usage error.
    return arguments.empty() ? 2 : 0;
  }
  if (arguments[0] == "--version") {
    console.out << "vexa-publish " << LauncherVersion << "\n";
    return 0;
  }
  for (const Command& command : Commands()) {
    if (command.spec.name != arguments[0]) continue;
    try {
      // Parsing and running share one try block, so a UsageError from a handler, such as prune's
      // missing --keep, gets the same hint and exit code as one from the parser.
      const ParsedCommand parsed = ParseCommand(command.spec, {arguments.begin() + 1, arguments.end()});
      // Has to come before the handler: with --help the number of positionals is not checked, and
      // handlers index them directly.
      if (parsed.help) {
        console.out << command.spec.help;
        return 0;
      }
      return command.run(parsed, console);
    } catch (const UsageError& error) {
      // This handler must stay ahead of the std::exception one, which would otherwise catch
      // UsageError too and return 1.
      console.err << "vexa-publish " << command.spec.name << ": " << error.what() << "\n"
                  << "(see: vexa-publish " << command.spec.name << " --help)\n";
      return 2;
    } catch (const std::exception& error) {
      console.err << "vexa-publish " << command.spec.name << ": " << ErrorText(error) << "\n";
      return 1;
    }
  }
  console.err << "vexa-publish: unknown command " << arguments[0] << "\n\n" << Usage;
  return 2;
}

}  // namespace vexa::publish
