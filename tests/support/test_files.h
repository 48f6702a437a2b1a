// Small helpers for tests that work on real files: a private temporary
// directory, and whole-file reads and writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace nza::test {

#ifdef _WIN32
// Removes a tree through the extended "\\?\" path form, which reaches below
// the classic 260-character limit where the C++ library's remove_all stops.
inline void RemoveTreeExtended(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTreeExtended(child);
      else ::DeleteFileW(child.c_str());
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}
#endif

using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    // Process ids repeat quickly under some systems (wine): a random part keeps
    // a run from meeting what an interrupted earlier run left behind.
    static const unsigned salt = std::random_device{}();
    path_ = std::filesystem::temp_directory_path() / ("nza_test_" + std::to_string(::getpid()) + "_" +
                                                      std::to_string(salt % 100000) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // Restore write permission first, in case a test removed it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                   ignored);
    }
    std::filesystem::remove_all(path_, ignored);
#ifdef _WIN32
    // Trees deeper than the classic 260-character limit go only in the extended form.
    if (std::filesystem::exists(path_, ignored)) {
      RemoveTreeExtended(L"\\\\?\\" + std::filesystem::absolute(path_).make_preferred().wstring());
    }
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Paths as the program spells them, with '/' between directories (also on Windows).
  std::string operator/(const std::string& relative) const { return (path_ / relative).generic_string(); }
  std::string str() const { return path_.generic_string(); }

 private:
  std::filesystem::path path_;
};

// Runs a block with the current directory changed, restoring it afterwards.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadFileText(const std::string& path) {
  const Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

// The 26 bytes of an archive that holds no block.
inline Bytes EmptyArchiveBytes() {
  return Bytes{'q', 'v', 't', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8};
}

}  // namespace nza::test
