// Everything extraction does below its output directory, in one object:
// creating files (always under a temporary name, renamed over the real name
// only when complete), making directories and links, setting modes, times
// and owners, renaming and removing. The object holds open the directories
// it has made or entered during the run, each opened from the one above it
// without following a link, and every operation is relative to one of them
// (POSIX: openat, mkdirat, symlinkat, linkat, renameat, unlinkat, fchmod and
// futimens on the open file, fchmodat and utimensat with AT_SYMLINK_NOFOLLOW
// on an entry of a held directory; Windows: handles held without delete
// sharing, so no directory on the way can be renamed or swapped for a
// reparse point while it is used). So a link planted by another program
// while the run goes on is never followed, and a path costs only its parts
// not seen before.
//
// Names are relative to the output directory, with '/' between parts (on
// Windows '\' too). Empty parts and "." are skipped; ".." is refused. The
// output directory itself is never changed: a name that comes to nothing
// ("", ".", "./") gives NothingNamed. The output directory is the user's
// choice and is followed as given; it is opened (and made, with its missing
// parents) at the first operation that needs it.
//
// The object may be used from several threads at once; each NewFile belongs
// to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_info.h"
#include "platform/platform.h"

namespace nza::platform {

enum class TreeOutcome {
  Done,
  NothingNamed,  // the name comes to nothing: it would be the output directory itself
  LinkOnTheWay,  // a directory part is a link (Windows: a reparse point), or not a directory
  NotAFile,      // something other than a file or link stands at the name (a directory, a FIFO, a device)
  Protected,     // the name is the file given to KeepOff (the archive being read)
  Failed,        // the system refused (full disk, no permission, ".." in the name, ...)
};

// What is set on an entry. Permission bits: the 9 low bits of a POSIX mode
// are used; set-user-id, set-group-id and sticky bits are never set.
// Windows maps a missing owner write bit to the read-only attribute and has
// no owners (SetOwner is then ignored and reported as not done).
struct EntryAttributes {
  bool setMode = false;
  uint32_t mode = 0;
  bool setTime = false;
  int64_t mtime = 0;  // seconds since 1970-01-01 00:00 UTC; the access time gets the same
  uint32_t mtimeNs = 0;  // and nanoseconds within that second (below 1e9)
  bool setOwner = false;
  uint32_t user = 0;
  uint32_t group = 0;
};

class OutputTree {
 public:
  // A file being written: write its bytes with WriteBytes(file, ...), then
  // CommitFile, CommitDamaged or Discard it (the destructor of the tree does
  // not). Only the tree changes the other fields.
  struct NewFile {
    FileHandle file = kNoFile;
    uint32_t directory = 0;  // the held directory it is written in (kept held until the end)
    intptr_t directoryHandle = -1;
    std::string directoryPath;
    std::string leaf;        // its real name there
    std::string temp;        // its temporary name there
    bool replaces = false;   // a regular file stood at its name when it was begun
    uint32_t oldPermissions = 0;  // that file's permission bits, set-id and sticky bits cleared
  };

  // directory: the output directory, empty for the current one.
  explicit OutputTree(std::string directory);
  ~OutputTree();
  OutputTree(const OutputTree&) = delete;
  OutputTree& operator=(const OutputTree&) = delete;

  // The file (the archive being read) that no operation may replace, remove
  // or rename onto. Before any other call.
  void KeepOff(const FileIdentity& identity);

  // Starts the file relative: makes its missing directories and creates a
  // new file under a temporary name beside it. What stands at the name is
  // not touched until CommitFile: a regular file or a link there will be
  // replaced (never written through); anything else gives NotAFile.
  TreeOutcome BeginFile(const std::string& relative, NewFile* file);
  // Sets attrs on the open file (a file that replaces one and has no mode
  // given keeps the replaced file's permission bits), closes it and renames
  // it over its name. Done, or Failed (closing or renaming failed: the
  // temporary file is removed); *attributesSet tells whether every attribute
  // asked for was set. With file->file already kNoFile, only the rename.
  TreeOutcome CommitFile(NewFile* file, const EntryAttributes& attrs, bool* attributesSet = nullptr);
  // Closes the file and renames it to newLeaf in its own directory (for
  // example "<name>.damaged"), but only over nothing or a regular file:
  // otherwise (NotAFile, Protected, Failed) the temporary file is removed.
  TreeOutcome CommitDamaged(NewFile* file, const std::string& newLeaf);
  // Closes the file and removes it; its name is left as it was.
  void Discard(NewFile* file);

  // Makes the directory relative and every missing one above it; an
  // existing directory is Done, anything else there LinkOnTheWay.
  TreeOutcome MakeDirectory(const std::string& relative);
  // Makes a symbolic link at relative (missing directories made), replacing a
  // file or link that stands there; never a directory (NotAFile).
  TreeOutcome MakeSymlink(const std::string& relative, const std::string& target);
  // Makes relative a hard link to the file existing, both names below the
  // tree; a link at existing is linked itself, never followed. Replaces a
  // file or link at relative as MakeSymlink does.
  TreeOutcome MakeHardLink(const std::string& relative, const std::string& existing);
  // Sets attrs on the entry relative, never following a link at it (a link
  // gets only its time and owner); NothingNamed for the output directory.
  TreeOutcome SetAttributes(const std::string& relative, const EntryAttributes& attrs);
  // Renames a file or link within the tree; never moves a directory and
  // never replaces anything but a regular file or link.
  TreeOutcome Rename(const std::string& from, const std::string& to);
  // Removes a file or link (never a directory).
  TreeOutcome Remove(const std::string& relative);
  // The status of the entry relative itself (a link is described, not
  // followed). False when nothing is there or it cannot be reached.
  bool Status(const std::string& relative, EntryStatus* status);

 private:
  struct Node;
  struct Place;
  TreeOutcome Hold(const std::string& key, bool create, uint32_t* node);
  TreeOutcome HoldLocked(const std::string& key, bool create, uint32_t* node);
  TreeOutcome OpenLocked(uint32_t node, bool create);
  void Release(uint32_t node);
  TreeOutcome Locate(const std::string& relative, bool leafNeeded, bool create, Place* place);
  // Locates an existing entry and the place for a new name (its directories
  // made); on failure nothing stays held.
  TreeOutcome LocatePair(const std::string& fromName, const std::string& toName, Place* from, Place* to);
  void Unlink(uint32_t node);
  void Relist(uint32_t node);
  void EvictLocked();

  std::string base_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unordered_map<std::string, uint32_t> byKey_;
  uint32_t open_ = 0;         // nodes holding a handle
  uint32_t lruHead_ = 0;      // most recently released evictable node (0: none; node 0 is the root)
  uint32_t lruTail_ = 0;
  // A temporary name not used before in this run (".nza32-PID-N.tmp").
  std::string NextTempName();
  uint64_t tempCount_ = 0;
  std::string tempPrefix_;
  bool keep_ = false;
  FileIdentity kept_;
};

}  // namespace nza::platform
