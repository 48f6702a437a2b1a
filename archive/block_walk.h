// Reading the blocks of an archive one after another: each block's header and
// its file entries with their decoded names, checked against the format's
// limits and against the end of the file.
// Format: doc/format.md, sections 2 and 12.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_records.h"
#include "archive/file_direct_io.h"

namespace nza {

struct BlockEntry {
  uint64_t size = 0;
  std::string name;
};

struct BlockInfo {
  BlockHeader header;
  int64_t start = 0;        // offset of the block header
  int64_t entriesEnd = 0;   // offset of the block's first chunk
  int64_t end = 0;          // offset just past the block's body
  std::vector<BlockEntry> entries;
};

// Reads the block that starts at offset start of a file of fileSize bytes.
// 0, or kErrDamaged when the block runs past the end of the file or an entry
// breaks the limits; nothing past the block's body is read. The file position
// is left at entriesEnd.
int ReadBlock(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block);

// Reads only the block header at start and checks that the body fits in the
// file. 0 or kErrDamaged.
int ReadBlockHeader(FileDirectIO& io, int64_t start, int64_t fileSize, BlockInfo* block);

// The offset just past the last counted block (where an append places its
// block), or kErrDamaged.
int64_t EndOfCountedBlocks(FileDirectIO& io, uint32_t blockCount);

}  // namespace nza
