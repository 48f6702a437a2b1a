// archive/read/: list, extract and test. The extract driver (this file), the
// list driver, the one-block extractor and the several-thread extractor with
// its write-order rule, file information put back after extraction, and the
// detailed listing (l -v). It includes report/, format/, budget/ and
// collect/, never write/.
//
// The extract and test driver: every block with a selected entry, in archive
// order (on worker threads with -t, parallel_extract.h).
#pragma once

#include <string>
#include <vector>

#include "archive/format/archive_session.h"
#include "archive/report/driver_report.h"

namespace nza {

// Extracts (or with testMode only decodes) the entries matching the patterns
// (every entry when there is none, as with "*"), below outputDirectory when
// it is not empty (made when missing; never changed itself). The number of
// selected files (when extracting, of those put in place whole), or a
// negative code. Each file done is reported by its output path. A damaged
// block is reported as damage (block, file, what failed), the file being
// written then is removed, and the walk goes on with the next block; the
// first damage's code is returned at the end.
// With threads other than 1 (0: one per core) worker threads extract the
// blocks (parallel_extract.h); output, messages and result stay the same.
// With toStandardOutput (-so) the selected files' bytes go to standard output
// one after the other, in archive order, and nothing is created on disk; with
// it, and with an archive read from a stream, one thread does the work. On
// standard output the first damage ends the run's output.
int ExtractFiles(ArchiveSession& session, const std::vector<std::string>& patterns,
                 const std::string& outputDirectory, bool testMode, DriverReport* report = nullptr,
                 unsigned threads = 1, bool toStandardOutput = false, bool keepExisting = false);
// With keepExisting (-k) no file or link that existed before the run is
// replaced (a later entry of a name still replaces what the run wrote for an
// earlier one): each one is named as kept, its entry still decoded and counted.

}  // namespace nza
