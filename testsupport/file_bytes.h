// Test helpers: a file's bytes, read or written whole in binary mode.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testing_support
