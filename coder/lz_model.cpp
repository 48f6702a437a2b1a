// Format: doc/format.md, section 9.
#include "coder/lz_model.h"

#include <cstdlib>
#include <cstring>

#include "common/assertions.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza {

namespace {

void* ZeroAlloc(size_t bytes) { return std::calloc(bytes, 1); }

}  // namespace

int LzModel::Init(uint32_t dictSize, int32_t codingMode, int32_t bits, int32_t ways, bool binaryTree) {
  Release();
  mode = codingMode;
  windowSize = dictSize < kMinWindow ? kMinWindow : (dictSize > kMaxWindow ? kMaxWindow : dictSize);
  // The window is zero-filled, spare bytes included, so that hashes near a
  // chunk's end that read bytes never written see the same zeros on every run.
  window = static_cast<uint8_t*>(platform::AllocateLarge(static_cast<size_t>(windowSize) + kWindowSpare));
  bool ok = window != nullptr;
  if (ok && mode == 1) {
    const bool shapeOk = bits >= 0 && bits <= 30 && ways >= 1 && ways <= 64;
    if (!shapeOk) bits = 0, ways = 1;  // allocate nothing big; fail below
    hash2Table = static_cast<uint32_t*>(ZeroAlloc(0x40000));
    hash3Table = static_cast<uint32_t*>(ZeroAlloc(0x40000));
    hashBits = bits;
    hashWays = ways;
    const size_t mainBytes = static_cast<size_t>(ways) * (static_cast<size_t>(1) << bits) * 4;
    mainAlloc = static_cast<uint8_t*>(platform::AllocateLarge(mainBytes + 256));
    if (mainAlloc) {
      const uintptr_t addr = reinterpret_cast<uintptr_t>(mainAlloc);
      mainTable = reinterpret_cast<uint32_t*>(mainAlloc + ((64 - (addr & 63)) & 63));
    }
    parseNodes = static_cast<ParseNode*>(ZeroAlloc(sizeof(ParseNode) * kParseNodeCount));
    matchList = static_cast<MatchCandidate*>(ZeroAlloc(sizeof(MatchCandidate) * kMatchListSize));
    ok = shapeOk && hash2Table && hash3Table && mainAlloc && parseNodes && matchList;
    if (ok && binaryTree) {
      // Heads: a power of two up to a quarter of the window, 1024 to 2^23 entries.
      int32_t tb = 10;
      while (tb < 23 && (static_cast<uint32_t>(1) << (tb + 1)) <= windowSize / 2) ++tb;
      treeBits = tb;
      const size_t heads = static_cast<size_t>(1) << tb;
      treeHeads = static_cast<uint32_t*>(platform::AllocateLarge(heads * 4));
      // Links are written when their position is entered, before anything reads them.
      treeSons = static_cast<uint32_t*>(platform::AllocateLarge(static_cast<size_t>(windowSize) * 8));
      treeNodes = static_cast<TreeParseNode*>(ZeroAlloc(sizeof(TreeParseNode) * kTreeNodeCount));
      if (treeHeads && treeSons && treeNodes) {
        std::memset(treeHeads, 0xFF, heads * 4);
      } else {
        // Without the tree the level's runs go to the hash-table parser
        // (LzEncode falls back when treeSons is null): a slightly larger
        // archive rather than none.
        platform::FreeLarge(treeHeads);
        platform::FreeLarge(treeSons);
        std::free(treeNodes);
        treeHeads = treeSons = nullptr;
        treeNodes = nullptr;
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

void LzModel::Reset() {
  pos = 0;
  rep[0] = rep[1] = rep[2] = rep[3] = 0;
  missCount = 400;
  posCount = 1024;
  for (auto& set : candSets) {
    set.count = 1;
    set.c[0] = ScoredCandidate{0, 1, 0, 0};
  }
  lazyPending = 0;
  chunkEnd = 0;
  matchCount = 0;
  if (model) model->Reset();
}

void LzModel::Release() {
  std::free(hash2Table);
  std::free(hash3Table);
  platform::FreeLarge(mainAlloc);
  std::free(parseNodes);
  std::free(matchList);
  platform::FreeLarge(treeHeads);
  platform::FreeLarge(treeSons);
  std::free(treeNodes);
  platform::FreeLarge(window);
  hash2Table = hash3Table = mainTable = nullptr;
  mainAlloc = nullptr;
  parseNodes = nullptr;
  matchList = nullptr;
  treeHeads = treeSons = nullptr;
  treeNodes = nullptr;
  window = nullptr;
}

void LzModel::PutBytes(const uint8_t* data, uint32_t len) {
  if (!window) return;  // no window before Init
  NZA_ASSERT(pos < windowSize);
  while (len > 0) {
    uint32_t piece = windowSize - pos;
    if (piece > len) piece = len;
    if (piece > kChunkSize) piece = kChunkSize;
    std::memcpy(window + pos, data, piece);
    data += piece;
    len -= piece;
    pos += piece;
    if (pos >= windowSize) pos = 0;
  }
}

}  // namespace nza
