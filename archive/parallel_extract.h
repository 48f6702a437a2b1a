// Blocks of an archive decoded ahead of the extraction loop by worker
// threads, one engine each, in archive order. The loop still takes each
// block's pieces in turn and does all writing and printing itself, so what it
// writes, reports and returns is what one thread gives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive_session.h"
#include "archive/block_pieces.h"

namespace nza {

// Which entries the extraction loop selects (by stored name).
using EntrySelector = std::function<bool(const std::string& name)>;

class DecodeAhead {
 public:
  // Walks the archive of the session (opened again for reading, once per
  // thread), finds every block holding an entry that selects takes, and
  // starts decoding them on up to threads threads (0: one per core), fewer
  // when the blocks or the memory are fewer. Null when there is nothing to
  // gain (one thread, fewer than two such blocks) or the archive cannot be
  // opened again. Without keepData (testing) the decoded bytes are dropped:
  // the loop gets each piece's length with no data.
  static std::unique_ptr<DecodeAhead> Start(const ArchiveSession& session, unsigned threads,
                                            const EntrySelector& selects, bool keepData);
  // Stops the workers and frees what they hold.
  virtual ~DecodeAhead() = default;

  // The pieces of the block that starts at blockStart, decoded at least up to
  // entry lastEntry; null when that block is not decoded ahead (the loop then
  // decodes it itself). Blocks before it that were not taken are dropped.
  // Valid until the next Take.
  virtual BlockPieces* Take(int64_t blockStart, uint32_t lastEntry) = 0;
  virtual unsigned Threads() const = 0;
};

}  // namespace nza
