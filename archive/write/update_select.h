// a -u: of the collected files, only those that are new to the archive or
// differ from its latest entry of the same stored name are appended.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/collect/file_collection.h"
#include "archive/format/archive_session.h"

namespace nza {

struct UpdateCount {
  uint32_t leftOut = 0;   // files left out as unchanged
  uint32_t sizeOnly = 0;  // of those, compared by size alone (their entry keeps no time)
  uint32_t changed = 0;   // files kept as new or changed
};

// Keeps in files only those that are new or changed against the archive's
// latest entry of that name (the last one in archive order): a file is
// unchanged when its size is the entry's and, where the entry keeps a time
// (blocks with file information), its modification time in seconds is the
// entry's too. An entry without a time is compared by size alone. An entry
// that is not a regular file (a link, a directory) never matches a file;
// links and directories collected with -i are compared by kind and time.
// 0, or a negative code when the archive's entries cannot all be read
// (files is then unchanged).
int KeepChangedFiles(ArchiveSession& session, std::vector<FileRecord>* files, UpdateCount* count);

}  // namespace nza
