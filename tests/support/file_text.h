#pragma once

// Whole files as text, for tests that check what a program wrote.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace lensmoor::test {

// The file's bytes; empty when it cannot be opened.
inline std::string readText(const std::filesystem::path& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  std::array<char, 65536> chunk{};
  std::size_t count = 0;
  while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) text.append(chunk.data(), count);
  std::fclose(file);
  return text;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace lensmoor::test
