// The list command's driver, and the check of what follows the counted blocks
// that every reading run makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/archive_session.h"
#include "archive/format/file_direct_io.h"
#include "archive/report/driver_report.h"

namespace nza {

// The stored names matching any pattern (every name without patterns), in
// archive order. Returns header.fileCount, kErrNotOpen, or kErrDamaged when
// the walk met a malformed block (each is reported as damage; the names
// read in full before the damage are kept, and the walk goes on with the next
// block when the damaged one's extent is known).
int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<std::string>* names,
              DriverReport* report = nullptr);

// The number of blocks a reading run walks: the header's block count, plus
// the complete blocks after the counted ones that the header's file count
// and total size include (its block count alone is damaged: they are read,
// with a warning). Complete blocks that the totals leave out are an append
// that never committed: warned about and not read. Complete blocks that the
// totals explain neither way are warned about and not read. What an
// interrupted run leaves short of a complete block is passed over.
uint32_t BlocksToRead(ArchiveSession& session, DriverReport* report);

}  // namespace nza
