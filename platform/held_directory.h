// The system calls under OutputTree (output_tree.h): one directory held open
// and the operations on names inside it, none of which follows a link at the
// name. Each platform implements them in its own folder; output_tree.cpp
// keeps the held directories and decides which to use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_info.h"
#include "platform/output_tree.h"
#include "platform/platform.h"

namespace nza::platform::held {

using Handle = intptr_t;
constexpr Handle kNone = -1;

// Whether a held directory must keep the one above it held too (Windows,
// where a held handle is what keeps a directory from being swapped, and the
// operations go by path); POSIX needs only the directory itself.
extern const bool kNeedsParentHeld;
// Whether '\' separates parts of a name, as '/' does.
extern const bool kBackslashSeparates;

struct Directory {
  Handle handle = kNone;
  std::string path;  // its full path (for messages, and the operations on Windows)
};

enum class Kind { Missing, File, Directory, Link, Other };

struct Leaf {
  Kind kind = Kind::Missing;
  uint32_t permissions = 0;  // the 12 low bits of a POSIX mode
  int64_t mtime = 0;
  uint64_t size = 0;
  FileIdentity identity;
};

// The output directory itself, following links (the user named it); made
// with its missing parents when create and missing. kNone on failure.
Handle OpenBase(const std::string& path, bool create);
// The directory name inside parent, never following a link there; made when
// missing and create. kNone, with *outcome LinkOnTheWay when a link or
// something other than a directory is there, Failed otherwise.
Handle OpenChild(const Directory& parent, const std::string& name, bool create, TreeOutcome* outcome);
void Close(Handle handle);

// What stands at name (Missing when nothing). False when it cannot be read.
bool Look(const Directory& dir, const std::string& name, Leaf* leaf);
// A new file at name, which must not exist yet. kNoFile on failure.
FileHandle CreateNew(const Directory& dir, const std::string& name);
// Sets attrs on an open file (mode keep when no mode is given and keep is
// not ~0u); false when one of them could not be set.
bool SetOnFile(FileHandle file, const EntryAttributes& attrs, uint32_t keep);
// Closes a file written; false when the system reports a failed write then.
bool CloseWritten(FileHandle file);
// Sets attrs on the entry name itself (a link: only time and owner).
bool SetOnEntry(const Directory& dir, const std::string& name, const EntryAttributes& attrs, Kind kind);
// Renames (replacing a file or link at to), removes a file or link, makes a
// symbolic link and a hard link; false on failure.
bool Rename(const Directory& from, const std::string& fromName, const Directory& to, const std::string& toName);
bool Remove(const Directory& dir, const std::string& name);
bool Symlink(const Directory& dir, const std::string& name, const std::string& target);
bool HardLink(const Directory& from, const std::string& fromName, const Directory& to, const std::string& toName);

// A distinguishing number of this process, for temporary names.
uint64_t ProcessNumber();

}  // namespace nza::platform::held
