// Extracting (or testing) the selected entries of one block: which entries
// are selected, and the loop that decodes the block's files in entry order,
// writes the selected ones below the output directory and names each one as
// it ends. ExtractFiles runs it block after block; with threads, workers run
// it for the blocks they take (parallel_extract) and the run replays what
// they told in archive order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/block_pieces.h"
#include "archive/format/block_walk.h"
#include "archive/read/file_info_restore.h"
#include "archive/report/driver_report.h"
#include "platform/output_tree.h"
#include "platform/platform.h"

namespace nza {

struct ExtractSlot {
  uint32_t entryIndex;     // position of the entry in its block
  std::string outputPath;  // the stored name, below the output directory when one is given
};

// What is the same for every block of one run.
struct ExtractTarget {
  std::vector<std::string> patterns;
  std::string outputDirectory;  // empty: the current directory
  bool testMode = false;
  // The archive being read, which no output file may be.
  bool archiveKnown = false;
  platform::FileIdentity archive;
  // Everything written below the output directory goes through it (null in
  // test mode); shared by the run's threads.
  platform::OutputTree* tree = nullptr;
};

// A name that would be written outside the current or output directory: an
// absolute path, a drive, or a ".." component anywhere.
bool LeavesDirectory(const std::string& name);

// The slots of a block's selected entries, in entry order: an entry is
// selected when a pattern takes it, and when extracting only if its name stays
// below the output directory. When not null, patternUsed[p] is set for every
// pattern p that takes a name, and refused gets the entries left out for
// leading out of the output directory.
std::vector<ExtractSlot> SelectSlots(const BlockInfo& block, const ExtractTarget& target,
                                     std::vector<uint8_t>* patternUsed, std::vector<uint32_t>* refused);

// Decodes the block (number index, counting from 0, of blockCount) from
// pieces, already started, up to its last slot, and writes (or tests) the
// slots' files; info checks and restores what -i keeps for them. Each file
// is written under a temporary name and takes its real name only once it is
// complete (and its check passed). Each file done (its output path), damage,
// refusals and files not written go to report (those counted in
// report->unwritten too). 0, or the code of the damage that ended the block
// (named in report).
int ExtractBlock(const ExtractTarget& target, const BlockInfo& block, uint32_t index, uint32_t blockCount,
                 const std::vector<ExtractSlot>& slots, BlockPieces& pieces, InfoRestorer& info,
                 DriverReport* report);

}  // namespace nza
