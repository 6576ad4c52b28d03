// vexa-publish: the studio's side of a release.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/commands/publish.h"

int main(int argc, char** argv) {
  // A server that hangs up while a request is sent is an error of that request, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  vexa::publish::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  const int code = vexa::publish::RunPublish(std::vector<std::string>(argv + 1, argv + argc), console);
  // Output that never arrived (a full disk, a closed pipe) is a failure of the run.
  if (!std::cout.flush()) return 1;
  return code;
}
