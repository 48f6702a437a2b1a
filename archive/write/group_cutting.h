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
  uint64_t work = 0;   // sum of their work (the estimate, or the byte weights)
};

struct GroupingRule {
  // Groups aimed at per thread: more than one lets threads that finish early
  // take more work, at the price of a block more per group.
  uint32_t groupsPerThread = 2;
  // No group is cut smaller than this (counted with the per-file weight),
  // so that a block is worth its lost matches.
  uint64_t minGroupBytes = 16u << 20;
  // What opening and framing a file costs, in bytes of data, so that many
  // tiny files do not all pile into one group (for the minimum, and for the
  // balance when no estimate of the work is given).
  uint64_t perFileWeight = 4096;
  // The groups' work may exceed the least that whole files allow by this
  // many percent, where that lets the cuts fall where less is shared.
  uint32_t tolerance = 5;
  // The lowest limit tried on what a cut may lose, in bytes; each next
  // limit is four times the last, until the tolerance is met.
  uint64_t sharedStep = 16u << 10;
  // With one group per thread, whether the first and the last group may
  // share a thread (one block more), where that balances the work better
  // by more than the tolerance without cutting where more is shared.
  bool ring = true;
};

// The groups for threads threads over files of the given sizes, in order:
// about threads x groupsPerThread groups, fewer when they would fall below
// the minimum (then a multiple of threads, where more groups than threads
// remain), cut so that the largest work of a group is least. work[i] (when
// given) is the estimated time of file i, in any unit; without it a file
// weighs its size and the per-file weight. shared[i] (when given) is what a
// cut before file i loses: the cuts keep to boundaries that lose little, as
// long as the largest work stays within the tolerance. Every file lies in
// exactly one group and no group is empty; no list gives no group, and one
// thread (or a list too small to cut) gives one group. decode[i] (when given,
// with work) is the estimated time to extract file i: then the groups are cut
// so that the largest share of either the work or the extraction time that a
// group holds is least, since an archive written by several threads is also
// extracted by several, one block each.
std::vector<FileGroup> CutGroups(const std::vector<uint64_t>& sizes, unsigned threads,
                                 const GroupingRule& rule = GroupingRule(), const std::vector<uint64_t>& work = {},
                                 const std::vector<uint64_t>& shared = {}, const std::vector<uint64_t>& decode = {});

}  // namespace nza
