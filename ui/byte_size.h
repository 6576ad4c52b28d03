// Byte counts as short text for the detail line.
#pragma once

#include <cstdint>
#include <string>

#include "ui/layer.h"

namespace vexa {

// "1023 B", "1.5 KiB", "1024.0 KiB", "1.0 MiB", ... up to TiB.
std::wstring FormatByteSize(uint64_t bytes);

}  // namespace vexa
