// What an archive keeps of a file beside its bytes when asked to (-i): its
// kind, permission bits and modification time, and the target of a symbolic
// link; and the calls that put them back. Each platform implements these in
// its own folder.
#pragma once

#include <cstdint>
#include <string>

namespace nza::platform {

enum class EntryKind { File, Directory, Link, Other };

struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  uint32_t permissions = 0;  // the 12 low bits of a POSIX mode
  int64_t mtime = 0;         // seconds since 1970-01-01 00:00 UTC
  uint32_t mtimeNs = 0;      // and nanoseconds (0 where the system keeps none)
  uint64_t size = 0;
  // Owner and group numbers (hasOwner false where the system has none), and
  // the file's identity and name count, which tell the names of one file.
  bool hasOwner = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint64_t device = 0;
  uint64_t node = 0;
  uint64_t linkCount = 1;
};

// The status of the path itself: a final symbolic link is described, not
// followed. On Windows links are followed (kind is then the target's), the
// read-only attribute shows as permissions 0444 and others as 0644 (0755 for
// directories).
bool GetEntryStatus(const std::string& path, EntryStatus* status);

// Whether the path itself is a symbolic link (on Windows: any reparse
// point, junctions included), never following it.
bool IsSymbolicLink(const std::string& path);

// The target text of a symbolic link. False where the system has no links.
bool ReadLinkTarget(const std::string& path, std::string* target);

// Creates a symbolic link at path pointing at target; never follows an
// existing link there. False when it cannot be created.
bool MakeLink(const std::string& target, const std::string& path);

// Sets the permission bits (set-user-id, set-group-id and sticky bits are
// never set) and the modification time of a file or directory; Windows maps
// a missing owner write bit to the read-only attribute. With isLink, only the
// link's own time is set, never the target's.
bool SetEntryInfo(const std::string& path, uint32_t permissions, int64_t mtime, bool isLink);

// Sets the modification (and access) time to seconds and nanoseconds; with
// isLink the link's own.
bool SetEntryTime(const std::string& path, int64_t seconds, uint32_t nanoseconds, bool isLink);

// Sets the owner and group of path, never following a final link. False on
// failure, and always where the system has no such owners (Windows).
bool SetEntryOwner(const std::string& path, uint32_t uid, uint32_t gid);

// Whether this process may give files to other owners (root on POSIX;
// never on Windows).
bool MayChangeOwners();

// The names of an owner or group number, empty where there is none; and
// the number of a name, false where the system knows no such name.
std::string UserName(uint32_t uid);
std::string GroupName(uint32_t gid);
bool UserNumber(const std::string& name, uint32_t* uid);
bool GroupNumber(const std::string& name, uint32_t* gid);

// Makes path a further name of the file existing names (a hard link); never
// replaces anything at path. False when it cannot.
bool MakeHardLink(const std::string& existing, const std::string& path);

// Removes a file or link (never a directory); renames a file or link. False
// on failure.
bool RemoveEntry(const std::string& path);
bool RenameEntry(const std::string& from, const std::string& to);

}  // namespace nza::platform
