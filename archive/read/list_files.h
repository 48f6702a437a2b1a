// The list command's driver, and the check of what follows the counted blocks
// that every reading run makes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/format/archive_session.h"
#include "archive/format/block_walk.h"
#include "archive/format/file_direct_io.h"
#include "archive/report/driver_report.h"

namespace nza {

// The stored names matching any pattern (every name without patterns), in
// archive order. Returns header.fileCount, kErrNotOpen, or kErrDamaged when
// the walk met a malformed block (each is reported as damage; the names
// read in full before the damage are kept, and the walk goes on with the next
// block when the damaged one's extent is known).
// Each name goes to each as its block is read, so that no more than one
// block's names are held; a block whose names exceed the budget
// (budget/read_budget.h) ends the walk with kErrNoMemory, none of its names
// listed.
int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
              const std::function<void(const std::string&)>& each, DriverReport* report = nullptr);
// The same, gathering the names.
int ListFiles(ArchiveSession& session, const std::vector<std::string>& patterns, std::vector<std::string>* names,
              DriverReport* report = nullptr);

// Says that block b of blockCount was not read, its names being over the
// budget (ReadBlock gave kErrNoMemory).
void ReportNamesOverBudget(const BlockInfo& block, uint32_t b, uint32_t blockCount, DriverReport* report);

// The number of blocks a reading run walks: the header's block count, plus
// the complete blocks after the counted ones that the header's file count
// and total size include (its block count alone is damaged: they are read,
// with a warning). Complete blocks that the totals leave out are an append
// that never committed: warned about and not read. Complete blocks that the
// totals explain neither way are warned about and not read. What an
// interrupted run leaves short of a complete block is passed over.
uint32_t BlocksToRead(ArchiveSession& session, DriverReport* report);

}  // namespace nza
