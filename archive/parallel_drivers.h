// The drivers' multi-threaded side (-t): a create or append that writes its
// files as several blocks compressed at once, and the blocks of an archive
// decoded ahead of the extraction loop on worker threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_session.h"
#include "archive/drivers.h"
#include "archive/group_cutting.h"

namespace nza {

// What a multi-threaded run chose, for the front end to show.
struct ParallelReport {
  unsigned threadsWanted = 0;  // after 0 became the core count
  unsigned threads = 0;        // after the memory limit and the work at hand
  uint32_t blocks = 0;         // blocks (groups) written or decoded
};

// As AddFiles, but the sorted file list is cut into groups (CutGroups) that
// threads threads (0: one per core) compress at once, each group with its own
// engine into its own block. The blocks are written in group order, each one
// exactly the block that AddFiles would append for that group alone, and the
// archive header is rewritten after each; progress lines and warnings come in
// the order one thread prints them. The number of files, or a negative code
// (the blocks completed before it stay counted).
int AddFilesParallel(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
                     unsigned threads, DriverReport* report = nullptr, ParallelReport* parallel = nullptr,
                     const GroupingRule& rule = GroupingRule());

}  // namespace nza
