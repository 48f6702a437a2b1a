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
  uint64_t size = 0;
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

// Removes a file or link (never a directory); renames a file or link. False
// on failure.
bool RemoveEntry(const std::string& path);
bool RenameEntry(const std::string& from, const std::string& to);

}  // namespace nza::platform
