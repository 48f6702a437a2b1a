// The drivers' multi-threaded side (-t): a create or append that writes its
// files as several blocks compressed at once. (Extraction runs blocks on
// worker threads through parallel_extract.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/archive_session.h"
#include "archive/write/add_files.h"
#include "archive/write/group_cutting.h"

namespace nza {

// What a multi-threaded run chose, for the front end to show.
struct ParallelReport {
  unsigned threadsWanted = 0;  // after 0 became the core count
  unsigned threads = 0;        // after the memory limit and the work at hand
  uint32_t blocks = 0;         // blocks (groups) written or decoded
};

// The groups of a multi-threaded create: CutGroups by bytes, and when that
// gives more than one, again with the estimated work of each file and what
// each boundary shares (SurveyInputs reads the files once for that).
std::vector<FileGroup> PlanGroups(const std::vector<FileRecord>& files, const EngineSettings& settings,
                                  uint32_t requestedDictSize, unsigned threads, const GroupingRule& rule = GroupingRule());

// As AddCollected, but the files are cut into groups (CutGroups) that
// threads threads (0: one per core) compress at once, each group with its own
// engine into its own block: the block that AddCollected writes for that
// group alone. The blocks are written in group order and the archive header
// is rewritten once after the last (CommitBlocks), so the archive is the one
// a run of AddCollected per group gives; the report hears what one run over
// all the files reports, in the same order (one end of the progress lines,
// after the last). With a single group this is AddCollected. The number of
// files stored, or a negative code: then the archive is taken back to its
// size and header from before the run (failedFile and systemError name what
// failed, a scratch file among them).
int AddCollectedParallel(ArchiveSession& session, std::vector<FileRecord> files, DriverReport* report,
                         bool progress, unsigned threads, ParallelReport* parallel = nullptr,
                         const GroupingRule& rule = GroupingRule());

// CollectInputs, leaving out the session's open archive (as AddFiles), then
// AddCollectedParallel.
int AddFilesParallel(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
                     DriverReport* report, bool progress, unsigned threads, ParallelReport* parallel = nullptr,
                     const GroupingRule& rule = GroupingRule());

}  // namespace nza
