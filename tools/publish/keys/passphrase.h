// Where the pass phrase of an encrypted private key comes from when no one is there to type it:
// a file descriptor or an environment variable, each named on the command line (the pass phrase
// itself never is: command lines are visible to every user of the machine). Without either, the
// terminal is asked, when there is one.
#pragma once

#include <optional>
#include <string>

#include "tools/publish/layer.h"

namespace vexa::publish {

struct PassphraseSource {
  std::optional<int> fd;                    // its first line, the line break left out
  std::optional<std::string> variableName;  // the variable's whole value
};

// The pass phrase the source names; none when it names nothing. Raises when the descriptor cannot
// be read or the variable is not set.
std::optional<std::string> ReadGivenPassphrase(const PassphraseSource& source);

// Whether this process has a controlling terminal to ask on (OpenSSL asks on /dev/tty).
bool HasTerminal();

}  // namespace vexa::publish
