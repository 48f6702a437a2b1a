// Blocks of an archive extracted by worker threads, one engine each. Each
// worker runs the one-thread extraction of a block (block_extract.h) on a
// block that holds a selected entry, decoding it and writing its files
// itself, and keeps what it tells; the run then tells that block by block in
// archive order, so what it reports and returns is what one thread gives. A
// block whose files touch those of an earlier block (write_order.h) is
// written only after that block is finished, as one thread would.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/format/archive_session.h"
#include "archive/read/block_extract.h"
#include "archive/read/file_info_restore.h"
#include "archive/report/driver_report.h"

namespace nza {

class ExtractAhead {
 public:
  // Walks the archive of the session (opened again for reading, once per
  // thread), finds every block with an entry that the target selects, and
  // starts extracting them on up to threads threads (0: one per core), fewer
  // when the blocks or the memory are fewer. Null when there is nothing to
  // gain (one thread, fewer than two such blocks) or the archive cannot be
  // opened again.
  static std::unique_ptr<ExtractAhead> Start(const ArchiveSession& session, unsigned threads,
                                             const ExtractTarget& target);
  // Waits for the workers' blocks in hand; the blocks not begun are left.
  virtual ~ExtractAhead() = default;

  // For the block that starts at blockStart, in archive order: reports to
  // report what its worker reported, as it goes, hands the links and
  // directories of its -i entries to info, and sets *code to what
  // ExtractBlock returned. False when no worker extracts that block (none
  // could start decoding it): the caller does, and then calls Finished.
  virtual bool Replay(int64_t blockStart, DriverReport* report, InfoRestorer* info, int* code) = 0;
  // The caller has extracted the block at blockStart itself.
  virtual void Finished(int64_t blockStart) = 0;
};

}  // namespace nza
