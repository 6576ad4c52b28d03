// Byte counts as short text, as the window and the engine's messages show them. Platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

// "1023 B", "1.5 KiB", "1024.0 KiB", "1.0 MiB", ... up to TiB.
std::wstring FormatByteSize(uint64_t bytes);

}  // namespace vexa
