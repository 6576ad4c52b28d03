// The command-line grammar of vexa-publish: a command, its positional arguments and its
// "--name value" (or "--name=value") options, with --help everywhere.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/publish/layer.h"

namespace vexa::publish {

// A command line that does not fit the grammar; the program prints it with a hint and exits with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string name;  // without the leading "--"
  bool takesValue = false;
};

struct CommandSpec {
  std::string name;
  std::vector<std::string> positionals;  // their names, for messages
  std::vector<OptionSpec> options;
  std::string help;                       // the whole --help text
};

struct ParsedCommand {
  bool help = false;
  std::vector<std::string> positionals;
  std::map<std::string, std::string> values;  // options with a value
  std::set<std::string> flags;                // options without one

  std::optional<std::string> Value(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags.count(name) > 0; }
  // Raises UsageError when the option was not given.
  const std::string& Required(const std::string& name) const;
  // A decimal number from min to max; raises UsageError for anything else.
  std::optional<uint64_t> Number(const std::string& name, uint64_t min, uint64_t max) const;
};

// Raises UsageError for an unknown or repeated option, a missing option value, or the wrong
// number of positional arguments (not checked when --help is given).
ParsedCommand ParseCommand(const CommandSpec& spec, const std::vector<std::string>& arguments);

}  // namespace vexa::publish
