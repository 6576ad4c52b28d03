// Finds a message box by its caption (under Xvfb), reads its text and dismisses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::test {

// Waits up to timeoutMs for a top-level window with this caption; returns the text of its
// Static child and presses OK. None when no such box appeared.
std::optional<std::wstring> TakeMessageBox(std::wstring_view caption, uint32_t timeoutMs = 20000);

}  // namespace vexa::test
