// The readers of outside input, each turning one input into one canonical verdict line: the
// accepted value, or the error's message. The same table is compiled for Windows and natively;
// the two builds must write the same line for every input.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vexa::differential {

struct Reader {
  // Also the name of the reader's seed corpus, fuzz/corpus/<name>/.
  std::string_view name;
  // One line without a line feed. Inputs reach wide-text readers as UTF-16LE code units
  // (fuzz/fuzz_support.h).
  std::string (*verdict)(std::string_view input);
};

std::span<const Reader> Readers();

}  // namespace vexa::differential
