// Reading the -i extension of a block: its feature bits, the check of its
// entry table and the file information in each name's filler.
// Format: doc/format.md, section 13.1.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/format/block_walk.h"
#include "archive/format/file_direct_io.h"
#include "archive/format/file_info.h"

namespace nza {

enum class BlockKind {
  Plain,     // reserved word 0: nothing beyond the format
  Extended,  // the entry table matches its check; infos hold each entry's information
  Unknown,   // feature bits this reader does not know: read as a plain block
  Damaged,   // the entry records, names or block header differ from the check
  // Reserved word 0, yet a name's filler is not zero, as no plain writer
  // leaves it: the word of an extended block lost, or damage. Its files are
  // checked against their marks, and the block is reported as damaged.
  Unsealed,
};

struct BlockExtension {
  BlockKind kind = BlockKind::Plain;
  std::vector<FileInfo> infos;  // one per entry for an extended block
};

// Classifies a block read by ReadBlock, reading its entry table again (raw)
// for the check. The file position is left at block.entriesEnd.
BlockKind ReadBlockExtension(FileDirectIO& io, const BlockInfo& block, BlockExtension* out);

}  // namespace nza
