// Format: not part of it; the compressor's storage.
#include "lz/lz_compressor.h"

#include <cstdlib>
#include <cstring>

#include "common/error_codes.h"
#include "lz/search_ahead.h"
#include "platform/platform.h"

namespace nza {

namespace {

// The short hash tables and the optimal parser's arrays share one block of
// pages put in place at once: under 2 MB together, they fit one huge page.
// Each part starts on a cache line.
constexpr size_t Line(size_t bytes) { return (bytes + 63) & ~size_t{63}; }
constexpr size_t kTable2At = 0;
constexpr size_t kTable3At = kTable2At + Line(0x40000);
constexpr size_t kNodesAt = kTable3At + Line(0x40000);
constexpr size_t kCandidatesAt = kNodesAt + Line(sizeof(ParseNode) * kParseNodeCount);
constexpr size_t kSharedBytes = kCandidatesAt + Line(sizeof(PathCandidate) * kMatchListSize);

// The tree parser's nodes are written before they are read; zeroed all the
// same, so that nothing they hold can differ between runs. Fresh memory from
// the system is zero already and is not written again.
void* ZeroAlloc(size_t bytes) { return std::calloc(bytes, 1); }

}  // namespace

int LzCompressor::Init(uint32_t dictSize, int32_t codingMode, int32_t bits, int32_t ways, bool binaryTree) {
  Release();
  bool ok = AllocateWindow(dictSize);
  if (ok && codingMode == 1) {
    const bool shapeOk = bits >= 0 && bits <= 30 && ways >= 1 && ways <= 64;
    if (!shapeOk) bits = 0, ways = 1;  // allocate nothing big; fail below
    // The hash tables are read before they are written: their pages are put
    // in place as they are allocated.
    sharedAlloc = static_cast<uint8_t*>(platform::AllocateTable(kSharedBytes));
    if (sharedAlloc) {
      hash.table2 = reinterpret_cast<uint32_t*>(sharedAlloc + kTable2At);
      hash.table3 = reinterpret_cast<uint32_t*>(sharedAlloc + kTable3At);
      optimal.nodes = reinterpret_cast<ParseNode*>(sharedAlloc + kNodesAt);
      optimal.candidates = reinterpret_cast<PathCandidate*>(sharedAlloc + kCandidatesAt);
    }
    hash.bits = bits;
    hash.ways = ways;
    const size_t mainBytes = static_cast<size_t>(ways) * (static_cast<size_t>(1) << bits) * 4;
    hash.mainAlloc = static_cast<uint8_t*>(platform::AllocateTable(mainBytes + 256));
    if (hash.mainAlloc) {
      const uintptr_t addr = reinterpret_cast<uintptr_t>(hash.mainAlloc);
      hash.mainTable = reinterpret_cast<uint32_t*>(hash.mainAlloc + ((64 - (addr & 63)) & 63));
    }
    ok = shapeOk && sharedAlloc && hash.mainAlloc;
    if (ok && binaryTree) {
      // Heads: the largest power of two up to half the window size, at most 2^23.
      int32_t tb = 10;
      while (tb < 23 && (static_cast<uint32_t>(1) << (tb + 1)) <= windowSize / 2) ++tb;
      tree.bits = tb;
      const size_t heads = static_cast<size_t>(1) << tb;
      tree.heads = static_cast<uint32_t*>(platform::AllocateLarge(heads * 4));
      // Links are written when their position is entered, before anything reads them.
      tree.sons = static_cast<uint32_t*>(platform::AllocateLarge(static_cast<size_t>(windowSize) * 8));
      tree.nodes = static_cast<TreeParseNode*>(ZeroAlloc(sizeof(TreeParseNode) * kTreeNodeCount));
      if (tree.heads && tree.sons && tree.nodes) {
        std::memset(tree.heads, 0xFF, heads * 4);
      } else {
        // Without the tree the level's runs go to the hash-table parser
        // (LzEncode falls back when tree.sons is null): a slightly larger
        // archive rather than none.
        platform::FreeLarge(tree.heads);
        platform::FreeLarge(tree.sons);
        std::free(tree.nodes);
        tree.heads = tree.sons = nullptr;
        tree.nodes = nullptr;
      }
    }
  }
  if (!ok) {
    Release();
    return kErrNoMemory;
  }
  Reset();
  return kOk;
}

void LzCompressor::Reset() {
  LzWindow::Reset();
  chunkEnd = 0;
  greedy.set.count = 1;
  greedy.set.c[0] = ScoredCandidate{kKindLiteral, 1, 0, 0};
  for (auto& set : lazy.sets) {
    set.count = 1;
    set.c[0] = ScoredCandidate{kKindLiteral, 1, 0, 0};
  }
  lazy.pending = 0;
  lazy.missCount = LazyStorage::kFirstMisses;
  lazy.posCount = LazyStorage::kFirstPositions;
  optimal.candidateCount = 0;
}

void LzCompressor::ReleaseStorage() {
  delete ahead;
  ahead = nullptr;
  mirror = nullptr;
  platform::FreeLarge(sharedAlloc);
  platform::FreeLarge(hash.mainAlloc);
  platform::FreeLarge(tree.heads);
  platform::FreeLarge(tree.sons);
  std::free(tree.nodes);
  FreeTreeBatchState(tree.batchState);
  tree.batchState = nullptr;
  sharedAlloc = nullptr;
  hash.table2 = hash.table3 = hash.mainTable = nullptr;
  hash.mainAlloc = nullptr;
  optimal.nodes = nullptr;
  optimal.candidates = nullptr;
  tree.heads = tree.sons = nullptr;
  tree.nodes = nullptr;
}

void LzCompressor::Release() {
  ReleaseStorage();
  LzWindow::Release();
}

}  // namespace nza
