/*
 * Fetches a pass phrase that was supplied without typing, and tells whether a terminal could be
 * asked instead. ReadGivenPassphrase prefers the descriptor to the environment variable and
 * returns none when neither is named, which leaves the asking to the caller.
 */
#include "tools/publish/keys/passphrase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/errors.h"
#include "tools/publish/common/posix_file.h"
#include "tools/publish/common/quoted_text.h"

namespace vexa::publish {
namespace {

// Far above any pass phrase; a descriptor that goes on past it is not a pass phrase.
constexpr size_t MaxPassphraseBytes = 4096;

// Reads blocks until a line break or the end of the input, so a last line without a break counts
// too, and empty input gives an empty pass phrase. The descriptor stays open, and bytes read after
// the break are dropped.
std::string ReadFirstLine(int fd) {
  std::string text;
  char block[512];
  for (;;) {
    const ssize_t read = ::read(fd, block, sizeof block);
    if (read < 0) {
      if (errno == EINTR) continue;
      ThrowError("Unable to read the pass phrase from file descriptor " + std::to_string(fd) + ": " +
                 SystemErrorText(errno));
    }
    text.append(block, static_cast<size_t>(read));
    const size_t lineEnd = text.find('\n');
    if (lineEnd != std::string::npos) {
      text.resize(lineEnd);
      break;
    }
    if (read == 0) break;
    if (text.size() > MaxPassphraseBytes) {
      ThrowError("File descriptor " + std::to_string(fd) + " holds no line of at most " +
                 std::to_string(MaxPassphraseBytes) + " bytes to take as the pass phrase.");
    }
  }
  // A line that ended in \r\n still has its \r here.
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> ReadGivenPassphrase(const PassphraseSource& source) {
  if (source.fd) return ReadFirstLine(*source.fd);
  if (source.variableName) {
    const char* value = std::getenv(source.variableName->c_str());
    if (value == nullptr) {
      ThrowError("The environment variable " + Quoted(*source.variableName) + " that should hold the pass phrase is not set.");
    }
    return std::string(value);
  }
  return std::nullopt;
}

bool HasTerminal() {
  const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  return static_cast<bool>(terminal);
}

}  // namespace vexa::publish
