// The hashing baseline of every benchmark: ReadFile and BCrypt calls with nothing around them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace vexa::bench {

// SHA-256 of the file as 64 lower-case hex characters, read in blocks of buffer.size().
std::string BareHashFile(const std::filesystem::path& path, std::span<std::byte> buffer);

}  // namespace vexa::bench
