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

// After the counted blocks end at pos: warns (and counts a warning) when
// complete blocks follow there, which only a header counting too few blocks
// leaves; what an interrupted run leaves is passed over.
void ReportUncountedBlocks(FileDirectIO& io, int64_t pos, int64_t fileSize, uint32_t blockCount,
                           DriverReport* report);

}  // namespace nza
