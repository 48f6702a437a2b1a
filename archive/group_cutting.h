// Cutting the sorted file list of a multi-threaded create or append into
// contiguous groups of whole files, each of which becomes one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nza {

struct FileGroup {
  size_t first = 0;    // index of the group's first file
  size_t end = 0;      // one past its last file
  uint64_t bytes = 0;  // sum of the files' sizes
};

struct GroupingRule {
  // Groups aimed at per thread: more than one lets threads that finish early
  // take more work, at the price of a block more per group. (On the corpus
  // above, 5 or 6 groups of at least 16 MB on 4 threads were no faster than 4.)
  uint32_t groupsPerThread = 2;
  // No group is cut smaller than this (counted with the per-file weight),
  // so that a block is worth its lost matches: on the mixed benchmark
  // corpus of 98 MB at -m2, 6 to 12 groups of 5 to 19 MB made the archive
  // 1.1% to 1.9% larger, 4 or 5 groups of 16 to 30 MB 0.2% (bench/group_rule).
  uint64_t minGroupBytes = 16u << 20;
  // What opening and framing a file costs, in bytes of data, so that many
  // tiny files do not all pile into one group.
  uint64_t perFileWeight = 4096;
  // How far from its ideal place a cut may move, in percent of a group's
  // share, to fall where a new kind of file (extension) starts.
  uint32_t kindReach = 35;
};

// The groups for threads threads over files of the given sizes, in order:
// about threads x groupsPerThread groups of equal weight, fewer when they
// would fall below the minimum (then a multiple of threads, where more
// groups than threads remain). kindStarts[i] (when given) tells that file i
// starts a new kind of file, where a cut loses least. Every file lies in
// exactly one group and no group is empty; no list gives no group, and one
// thread (or a list too small to cut) gives one group.
std::vector<FileGroup> CutGroups(const std::vector<uint64_t>& sizes, unsigned threads,
                                 const GroupingRule& rule = GroupingRule(),
                                 const std::vector<bool>& kindStarts = {});

}  // namespace nza
