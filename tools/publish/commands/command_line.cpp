/*
 * Sorts a command's arguments into positionals, flags and option values by that command's own
 * table, then hands the values out as text or as checked numbers. ParseCommand comes first and
 * refuses unknown, repeated or incomplete options; the accessors work on what it stored. Values
 * stay text until Number is asked for one, so a malformed number is reported only then. Wrong
 * input ends in a UsageError.
 */
#include "tools/publish/commands/command_line.h"

#include <algorithm>
#include <limits>

namespace vexa::publish {

std::optional<std::string> ParsedCommand::Value(const std::string& name) const {
  const auto value = values.find(name);
  if (value == values.end()) return std::nullopt;
  return value->second;
}

const std::string& ParsedCommand::Required(const std::string& name) const {
  const auto value = values.find(name);
  if (value == values.end()) throw UsageError("--" + name + " is required");
  return value->second;
}

std::optional<uint64_t> ParsedCommand::Number(const std::string& name, uint64_t min, uint64_t max) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return std::nullopt;
  uint64_t value = 0;
  bool valid = !text->empty();
  for (const char c : *text) {
    if (c < '0' || c > '9') valid = false;
    if (!valid) break;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives the maximum, while a 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      valid = false;  // above 18446744073709551615
      break;
    }
    value = value * 10 + digit;
  }
  if (!valid || value < min || value > max) {
    throw UsageError("--" + name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

ParsedCommand ParseCommand(const CommandSpec& spec, const std::vector<std::string>& arguments) {
  ParsedCommand parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !argument.starts_with("-") || argument == "-") {
      parsed.positionals.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      parsed.help = true;
      continue;
    }
    const size_t equals = argument.find('=');
    // In --jobs=8 the equals sign is at 6, so the name is the 4 characters from position 2. A lone
    // dash was taken as a positional above, so position 2 is never past the end.
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const auto option = std::find_if(spec.options.begin(), spec.options.end(),
                                     [&](const OptionSpec& candidate) { return candidate.name == name; });
    if (!argument.starts_with("--") || option == spec.options.end()) throw UsageError("unknown option " + argument);
    if (parsed.values.count(name) > 0 || parsed.flags.count(name) > 0) throw UsageError("--" + name + " is given twice");
    if (!option->takesValue) {
      if (equals != std::string::npos) throw UsageError("--" + name + " takes no value");
      parsed.flags.insert(name);
    } else if (equals != std::string::npos) {
      parsed.values[name] = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // Takes the next argument whatever it looks like, so a value may begin with a dash.
      parsed.values[name] = arguments[++i];
    } else {
      throw UsageError("--" + name + " needs a value");
    }
  }
  // A request for help passes without its positionals, so build --help works alone.
  if (!parsed.help && parsed.positionals.size() != spec.positionals.size()) {
    std::string expected;
    for (const std::string& positional : spec.positionals) expected += " <" + positional + ">";
    throw UsageError("expected: vexa-publish " + spec.name + expected);
  }
  return parsed;
}

}  // namespace vexa::publish
