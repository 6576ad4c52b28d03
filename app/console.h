// Console output of the command-line modes: one UTF-8 line ended by CR LF, in one write.
#pragma once

#include <string_view>

#include "app/layer.h"

namespace vexa {

enum class StdStream { Output, Error };

// Never fails: a missing handle or a failed write is silent.
void WriteConsoleLine(std::wstring_view text, StdStream stream);

}  // namespace vexa
