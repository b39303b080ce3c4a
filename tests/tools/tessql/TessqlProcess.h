// What the tests of tessql share: the program of this build tree, shell
// quoting, whole-file reads and a private folder for each test.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tools::testing {

// ZINDO_BINARY_DIR in the environment names another build tree.
inline std::string TessqlBinary() {
  const char* dir = std::getenv("ZINDO_BINARY_DIR");
  return std::string(dir && *dir ? dir : ZINDO_BINARY_DIR) + "/tools/tessql/tessql";
}

// text as one word of /bin/sh.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string Slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new folder "<prefix>-XXXXXX" in the temporary folder.
inline std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  const char* made = ::mkdtemp(path.data());
  return made ? std::string(made) : std::string();
}

}  // namespace tools::testing
