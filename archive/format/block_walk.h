// Reading the blocks of an archive one after another: each block's header and
// its file entries with their decoded names, checked against the format's
// limits and against the end of the file.
// Format: doc/format.md, sections 2 and 12.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/format/archive_records.h"
#include "archive/format/file_direct_io.h"
#include "archive/report/reporter.h"

namespace nza {

struct BlockEntry {
  uint64_t size = 0;
  std::string name;
};

struct BlockInfo {
  BlockHeader header;
  int64_t start = 0;        // offset of the block header
  int64_t entriesEnd = 0;   // offset of the block's first chunk
  int64_t end = 0;          // offset just past the block's body (as its header says)
  std::vector<BlockEntry> entries;
  // After a failed read: what was wrong, whether every entry was still read
  // in full (the damage lies in the body after them), and whether the body
  // runs past the end of the file (a cut archive: no block follows).
  const char* damage = nullptr;
  bool entriesComplete = false;
  bool bodyCut = false;
};

// Reads the block that starts at offset start of a file of fileSize bytes.
// 0, or kErrDamaged when the block runs past the end of the file or an entry
// breaks the limits; block->damage then says which. Entries read before the
// damage are kept; a body that runs past the end of the file still has its
// entries read up to there. Nothing past the block's body (or the file) is
// read. The file position is left at entriesEnd.
// The decoded names may take at most nameBudget bytes (as HeldNameBytes
// counts them): beyond it the block has no entries and the result is
// kErrNoMemory, with block->damage saying so.
int ReadBlock(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block, uint64_t nameBudget);

// What one held name costs beside its characters (the record that holds it).
constexpr uint64_t kHeldNameOverhead = 48;
// The bytes the names of a block count against a budget: their characters
// plus kHeldNameOverhead each.
uint64_t HeldNameBytes(const BlockInfo& block);

// Reads only the block header at start and checks that the body fits in the
// file. 0 or kErrDamaged.
int ReadBlockHeader(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block);

// What the headers of the counted blocks add up to.
struct BlockTotals {
  uint64_t fileCount = 0;
  uint64_t rawSize = 0;
};

// The offset just past the last counted block (where an append places its
// block), or kErrDamaged, with *damage (when not null) naming the block
// whose header failed and how. totals, when not null, gets the sums of the
// blocks' file counts and sizes.
int64_t EndOfCountedBlocks(FileDirectIO& io, uint32_t blockCount, DamageNote* damage = nullptr,
                           BlockTotals* totals = nullptr);

// The number of complete blocks that follow one another from offset pos on,
// in a file of fileSize bytes: each with at least one entry, all its entries
// within its body, a body within the file, a window the format allows and a
// rawSize that is the sum of its entries' sizes. After the last counted
// block this is 0 for what an interrupted run leaves (a placeholder header
// with no entries, or a body cut short) and more when the archive header
// counts too few blocks. A block whose names exceed nameBudget (as for
// ReadBlock) ends the count.
uint32_t CompleteBlocksAt(FileDirectIO& io, int64_t pos, int64_t fileSize, uint64_t nameBudget);

// An archive read from a stream (FileDirectIO::Streaming), block by block in
// one pass. Fetches the block at start and returns the file size to give
// ReadBlock for it, the one a file would give as far as the block can tell:
// where the stream ends when that is before the block's end, else the
// block's end. The bytes before start are forgotten. needBody says, from a
// first reading of the block, whether its body will be decoded: it is then
// kept, otherwise read and dropped (its header and entries stay readable).
int64_t StreamBlockSize(FileDirectIO& io, int64_t start, uint64_t nameBudget,
                        const std::function<bool(const BlockInfo&)>& needBody);

// After the counted blocks of a stream, at pos: the rest of the stream is
// fetched (for the check of what follows the counted blocks); its end.
int64_t StreamRestSize(FileDirectIO& io, int64_t pos);

// The complete blocks after the counted ones, told apart by the archive
// header's totals. An append writes its blocks, then the header that counts
// them and their files and bytes in one write: when the totals are those of
// the counted blocks alone the blocks after them are an append that never
// committed; when the totals include the first few of them, the block count
// alone is damaged and those blocks belong to the archive.
struct UncountedBlocks {
  int64_t start = -1;       // where the counted blocks end (-1: they cannot be walked)
  uint32_t complete = 0;    // complete blocks from start on
  bool explained = false;   // the totals are those of the counted blocks plus `belonging` of them
  uint32_t belonging = 0;   // (when explained) the first blocks after start that the totals count
  uint64_t files = 0;       // entries of the blocks after those that belong (an uncommitted append)
  uint64_t bytes = 0;       // their sizes summed
  int64_t uncommittedStart = -1;  // where the blocks that do not belong begin
};
UncountedBlocks ExamineUncounted(FileDirectIO& io, const ArchiveHeader& header, uint64_t nameBudget);

}  // namespace nza
