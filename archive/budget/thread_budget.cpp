#include "archive/budget/thread_budget.h"

#include <algorithm>

#include "lz/level_table.h"
#include "lz/parser_storage.h"
#include "platform/platform.h"

namespace nza {

namespace {

// Fixed tables of an engine beside window and main hash table: the two small
// hash tables, parser storage, literal and residual probabilities, filter
// state, rounded up.
constexpr uint64_t kEngineTables = 4u << 20;
constexpr uint64_t kDriverBuffer = 1u << 20;

}  // namespace

uint64_t CompressingBytes(EngineSettings settings, uint32_t dictSize, uint64_t queueBytes) {
  settings.dictSize = dictSize;
  settings.ComputeHashBits();
  const uint64_t mainTable = static_cast<uint64_t>(settings.hashWays) * (uint64_t{1} << settings.hashBits) * 4;
  const uint64_t window = std::max<uint64_t>(dictSize, 32768);
  // The binary tree of the strongest level: two links per window byte, heads
  // (4 bytes each, up to half as many as window bytes, 2^23 at most: up to two
  // bytes per window byte, 32 MB at most), its parse nodes and the storage of
  // its batches.
  const uint64_t tree = LevelRowOf(settings.level).binaryTree
                            ? 8 * window + std::min<uint64_t>(2 * window, 32u << 20) +
                                  sizeof(TreeParseNode) * kTreeNodeCount + kTreeBatchBytes
                            : 0;
  return window + mainTable + tree + 2ull * settings.ioBufferSize + kEngineTables + kDriverBuffer + queueBytes;
}

uint64_t DecodingBytes(uint32_t dictSize, uint32_t ioBufferSize, uint64_t queueBytes) {
  return std::max<uint64_t>(dictSize, 32768) + 2ull * ioBufferSize + kEngineTables + kDriverBuffer + queueBytes;
}

unsigned ThreadsWithinMemory(unsigned wanted, uint64_t perThread, uint64_t physicalBytes) {
  unsigned threads = wanted == 0 ? platform::CoreCount() : wanted;
  if (physicalBytes > 0 && perThread > 0) {
    const uint64_t fit = physicalBytes / kMemoryShareDivisor / perThread;
    threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(fit, 1)));
  }
  return std::max(threads, 1u);
}

}  // namespace nza
