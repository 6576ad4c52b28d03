// A path or name as the tool's messages show it: in double quotes, so that a space at either end
// can be seen, with the bytes that would break the line or the quotes escaped.
#pragma once

#include <string>
#include <string_view>

#include "tools/publish/layer.h"

namespace vexa::publish {

// "text": a '"' or '\' gets a '\' before it, a control byte (0x00 to 0x1F, 0x7F) is written \xNN;
// every other byte, UTF-8 included, is kept.
std::string Quoted(std::string_view text);

}  // namespace vexa::publish
