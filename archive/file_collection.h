// Turning the name arguments of a create or append command into the ordered
// list of files to store: splitting each argument into a directory and a
// pattern, scanning directories (recursively with -r), matching entry names,
// and sorting by extension.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/file_info.h"
#include "platform/platform.h"

namespace nza {

struct FileRecord {
  std::string path;  // directory prefix of its scan + entry name, '/' separated
  uint64_t size = 0;
  FileInfo info;  // filled in only when file information is kept (-i)

  FileRecord() = default;
  FileRecord(std::string p, uint64_t s, FileInfo i = FileInfo()) : path(std::move(p)), size(s), info(std::move(i)) {}
};

// Splits one argument into the directory to scan and the entry-name pattern.
void SplitPattern(const std::string& argument, std::string* directory, std::string* pattern);

// Case-sensitive wildcard test of entry names: '*' any run of characters, '?'
// one character. A '*' reached with the text used up matches only when it is
// the pattern's last character.
bool MatchWildcard(const std::string& pattern, const std::string& text);

// The sort order: by the text after the last '.' of the whole path (the whole
// path when it has none), as unsigned bytes.
bool ExtensionLess(const FileRecord& a, const FileRecord& b);

// One directory being enumerated, with the current entry's name, path and status.
class DirScan {
 public:
  std::string prefix;
  std::string name;
  std::string path;
  platform::PathStatus status;

  // Opens the directory (the current one when directory is empty). A directory
  // that cannot be opened yields no entries.
  explicit DirScan(const std::string& directory);
  // Steps to the next entry whose status can be read; false after the last.
  bool Next();

 private:
  platform::DirectoryReader reader_;
  bool open_ = false;
};

// Collects the files of every argument in order, then sorts them with
// ExtensionLess. With recursive, matching subdirectories are taken whole; a
// directory already entered for the same argument (reached again through a
// link) is not entered a second time.
std::vector<FileRecord> CollectFiles(const std::vector<std::string>& arguments, bool recursive);

}  // namespace nza
