// Trees of files for end-to-end tests: the contents of a tree, and a
// byte-for-byte comparison of two trees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/test_files.h"

namespace nza::test {

namespace fs = std::filesystem;

// Relative path -> contents of every regular file below root.
inline std::map<std::string, Bytes> TreeContents(const fs::path& root) {
  std::map<std::string, Bytes> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), root).string()] = ReadFileBytes(it->path().string());
  }
  return files;
}

// Empty when both trees hold the same files with the same bytes; otherwise a
// description of the first differences.
inline std::string CompareTrees(const fs::path& expected, const fs::path& actual) {
  const auto a = TreeContents(expected);
  const auto b = TreeContents(actual);
  std::string diff;
  int shown = 0;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) diff += "missing: " + name + "\n";
    else if (it->second != bytes) diff += "differs: " + name + "\n";
    else continue;
    if (++shown > 10) return diff;
  }
  for (const auto& [name, bytes] : b) {
    if (!a.count(name)) diff += "extra: " + name + "\n";
  }
  if (a.empty()) diff += "expected tree is empty\n";
  return diff;
}

}  // namespace nza::test
