// Release paths as request-path text. Platform-free.
#pragma once

#include <string>
#include <string_view>

#include "net/layer.h"

namespace vexa {

// Space ( ) + become %20 %28 %29 %2B; every other byte is kept.
std::wstring EscapeUrlPath(std::string_view path);

}  // namespace vexa
