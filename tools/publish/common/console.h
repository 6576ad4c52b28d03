// Where a command writes: results to standard output, progress and failures to standard error.
#pragma once

#include <ostream>

#include "tools/publish/layer.h"

namespace vexa::publish {

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // progress is a bar redrawn in place, not plain lines
};

}  // namespace vexa::publish
