// Trees of real files for end-to-end tests: copies of parts of this machine's
// installed files, and a byte-for-byte comparison of two trees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tests/archive/test_files.h"

namespace nza::test {

namespace fs = std::filesystem;

// Copies the regular files below source (links and special files are left
// out) into target, in path order, until budget bytes are copied. Returns the
// bytes copied.
inline uint64_t CopyTree(const fs::path& source, const fs::path& target, uint64_t budget) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return 0;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  uint64_t copied = 0;
  for (const fs::path& f : files) {
    const uint64_t size = fs::file_size(f, ec);
    if (ec || copied + size > budget) continue;
    const fs::path dest = target / fs::relative(f, source);
    fs::create_directories(dest.parent_path(), ec);
    if (fs::copy_file(f, dest, fs::copy_options::overwrite_existing, ec)) copied += size;
  }
  return copied;
}

// Copies one file when it exists; true when copied.
inline bool CopyOne(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  return fs::is_regular_file(source, ec) && fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
}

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
