// archive/collect/: from the command line's names to the sorted list of
// files to store. Directory scans and wildcard matching (this file), the
// name patterns of list, extract and test, and the file information gathered
// as files are collected. It includes report/ and format/.
//
// Turning the name arguments of a create or append command into the ordered
// list of files to store: splitting each argument into a directory and a
// pattern, scanning directories (recursively with -r), matching entry names,
// and sorting by extension.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/format/file_info.h"
#include "platform/platform.h"

namespace nza {

struct FileRecord {
  std::string path;  // directory prefix of its scan + entry name, '/' separated
  uint64_t size = 0;
  FileInfo info;  // filled in only when file information is kept (-i)
  // Where the bytes are read from when that is not path: standard input
  // (c -si) is first copied to a temporary file, and stored under path.
  std::string source;

  const std::string& ReadPath() const { return source.empty() ? path : source; }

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

// The order of a block: ExtensionLess, and records with equal keys by their
// whole path, byte by byte (unsigned), so that the same tree gives the same
// block whatever order its directories list their entries in.
bool CollectedOrderLess(const FileRecord& a, const FileRecord& b);

// One directory being enumerated, with the current entry's name, path and status.
class DirScan {
 public:
  std::string prefix;
  std::string name;
  std::string path;
  platform::PathStatus status;
  bool known = false;  // the status could be read

  // Opens the directory (the current one when directory is empty). A directory
  // that cannot be opened yields no entries.
  explicit DirScan(const std::string& directory);
  bool IsOpen() const { return open_; }
  // Steps to the next entry; false after the last. An entry whose status
  // cannot be read is yielded with known false.
  bool Next();

 private:
  platform::DirectoryReader reader_;
  bool open_ = false;
};

// What the collection passed over, or an argument that collected nothing.
enum class CollectionNote {
  NoSuchFile,          // an argument: nothing of that name
  MatchesNothing,      // an argument with wildcards: no entry matched
  DirectoryNeedsR,     // an argument naming a directory, without -r
  EmptyDirectory,      // an argument naming a directory, with -r, that holds no file
  DirectoryLink,       // a link to a directory met during -r: not descended
  NotAFile,            // neither a regular file nor a directory (a FIFO, a device, a socket)
  Unreadable,          // its status cannot be read (a link that leads nowhere, no permission)
  ArchiveItself,       // the archive being written
};

struct CollectionWarning {
  CollectionNote note;
  std::string path;  // the argument, or the path of the entry
};

// A file that the collection must not take: the archive being written. The
// size it has now narrows the files whose identity is looked up.
struct ExcludedFile {
  platform::FileIdentity identity;
  uint64_t size = 0;
};

// Collects the files of every argument in order, then sorts them with
// CollectedOrderLess. With recursive, matching subdirectories are taken
// whole; a link to a directory is followed only when an argument names it
// (literally, at the argument's own level), and a directory already entered
// for the same argument is not entered a second time. Whatever is passed
// over, and every argument that collects no file, is noted in warnings (when
// given), in the order met.
std::vector<FileRecord> CollectFiles(const std::vector<std::string>& arguments, bool recursive,
                                     std::vector<CollectionWarning>* warnings = nullptr,
                                     const ExcludedFile* exclude = nullptr);

// The warning text for a note, without the path.
const char* CollectionNoteText(CollectionNote note);

}  // namespace nza
