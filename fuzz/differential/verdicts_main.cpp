// Judges a batch of inputs: each line of standard input is a reader's name, a space and the
// input in hexadecimal; each line of standard output is that input's verdict. With --readers it
// lists the readers' names instead. One process per batch, so that a Windows side under Wine
// starts once.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "fuzz/differential/verdicts.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// None for text that is not an even number of hex digits.
bool DecodeHex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

std::string Verdict(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  std::string input;
  if (!DecodeHex(space == std::string_view::npos ? std::string_view() : line.substr(space + 1), input)) {
    return "malformed batch line";
  }
  for (const vexa::differential::Reader& reader : vexa::differential::Readers()) {
    if (reader.name == name) return reader.verdict(input);
  }
  return "unknown reader";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--readers") {
    for (const vexa::differential::Reader& reader : vexa::differential::Readers()) {
      std::printf("%.*s\n", static_cast<int>(reader.name.size()), reader.name.data());
    }
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string verdict = Verdict(line) + "\n";
    std::fwrite(verdict.data(), 1, verdict.size(), stdout);
  }
  std::fflush(stdout);
  return 0;
}
