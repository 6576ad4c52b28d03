#include "tests/support/temp_dir.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vexa::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  // The canonical form matters: the launcher resolves folders with GetFullPathNameW.
  std::filesystem::path root = std::filesystem::path(base).lexically_normal();
  for (;;) {
    path_ = root / (L"vexa-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(counter.fetch_add(1)));
    if (std::filesystem::create_directories(path_)) break;
  }
  std::wstring text = path_.wstring();
  while (!text.empty() && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  path_ = text;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path FolderOfLength(const std::filesystem::path& root, size_t length) {
  constexpr size_t Longest = 60;
  const size_t rootLength = root.native().size();
  // Every level adds a separator and at least one character.
  if (length < rootLength + 2) throw std::runtime_error("the root is too long for a folder of that length");
  std::filesystem::path folder = root;
  size_t left = length - rootLength;
  // Whole levels while more than two are left, so that the last one still gets a name.
  for (int level = 0; left > 2 * (Longest + 1); ++level) {
    folder /= L"level" + std::to_wstring(level) + std::wstring(Longest - 5 - std::to_wstring(level).size(), L'x');
    left -= Longest + 1;
  }
  // One or two levels for the rest, at least two characters each (a separator and a name).
  if (left > Longest + 1) {
    const size_t first = left / 2;
    folder /= std::wstring(first - 1, L'y');
    left -= first;
  }
  folder /= std::wstring(left - 1, L'z');
  return folder;
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vexa::test
