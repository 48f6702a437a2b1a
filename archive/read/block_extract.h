// Extracting (or testing) the selected entries of one block: which entries
// are selected, and the loop that decodes the block's files in entry order,
// writes the selected ones below the output directory and names each one as
// it ends. ExtractFiles runs it block after block; with threads, workers run
// it for the blocks they take (parallel_extract) and the run replays what
// they told in archive order.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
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
  std::string outputPath;  // name, below the output directory when one is given
  // The stored name, less a leading part that would lead out of the output
  // directory (an older archive's "/x" or "../x"), and the kinds removed.
  std::string name;
  uint32_t removed = 0;
};

// x -k: the output paths this run has created. A later entry of the same
// name (a newer version, appended by a later run) replaces what this run
// wrote there; only what was there before the run is kept. Shared by the
// threads that extract blocks.
class CreatedPaths {
 public:
  void Add(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    paths_.insert(path);
  }
  bool Contains(const std::string& path) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return paths_.count(path) != 0;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> paths_;
};

// What is the same for every block of one run.
struct ExtractTarget {
  std::vector<std::string> patterns;
  std::string outputDirectory;  // empty: the current directory
  bool testMode = false;
  // -so: the selected files' bytes go to standard output, nothing to disk.
  bool toStandardOutput = false;
  // -k: a file that existed before the run is never replaced (created holds
  // what the run made; set whenever keepExisting is).
  bool keepExisting = false;
  std::shared_ptr<CreatedPaths> created;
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
// selected when a pattern takes it (every entry when there is no pattern), and when extracting only if its name,
// less a leading drive, separators and ".." components, stays below the
// output directory. When not null, patternUsed[p] is set for every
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
