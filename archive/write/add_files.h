// archive/write/: create and append. The one-block driver (this file), the
// several-thread driver (parallel_add.h), the survey of the inputs and the
// cutting of files into groups for it, and the file information written into
// a block. It includes report/, format/, budget/ and collect/, never read/.
//
// Create and append on one thread: one new solid block at the end of the
// last counted block, then the archive header rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/collect/collect_inputs.h"
#include "archive/format/archive_session.h"
#include "archive/report/driver_report.h"

namespace nza {

// Where a new block goes: the end of the last counted block, with the file
// cut there and positioned at it. Bytes after the counted blocks are dropped
// only when they hold no complete block; complete blocks there (a block count
// too low) are named and give kErrDamaged, the file untouched. The offset, or
// a negative code.
int64_t StartNewBlock(ArchiveSession& session, DriverReport* report);

// Makes blocks written after the counted ones part of the archive: forces
// them to the disk, then writes the header (blockCount raised by blocks, the
// other counts as the session holds them) and forces it too. Scratch
// archives skip the forcing. 0, kErrWrite (the session's failedFile and
// systemError say why; the header in memory keeps its old block count) or
// kErrInterrupted.
int CommitBlocks(ArchiveSession& session, uint32_t blocks);

// The window of a new block: the requested size, but never more than the
// block's input plus 1024 bytes (compared in 64 bits).
uint32_t FitDictionary(uint32_t requested, uint64_t rawSize);

// Writes the collected files as one new solid block at the end of the last
// counted block and updates the archive header. The number of files stored,
// 0 with nothing to store (nothing written), or a negative code.
// Without progress no progress (nor the end of the progress lines) is
// reported; warnings still are. The report's reporter hears of each file as
// it is stored.
int AddCollected(ArchiveSession& session, std::vector<FileRecord> files, DriverReport* report = nullptr,
                 bool progress = true);

// CollectInputs, leaving out the session's open archive, then AddCollected.
int AddFiles(ArchiveSession& session, const std::vector<std::string>& arguments, bool recursive,
             DriverReport* report = nullptr, bool progress = true);

}  // namespace nza
