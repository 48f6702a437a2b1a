// LZ entry point: a run is entered into the window chunk by chunk (at most
// 8192 bytes, never crossing the window end), each chunk is parsed at the
// run's level, and the run ends with the end marker.
// Format: doc/format.md, section 10 (end marker, window chunks).
#include "lz/lz_compressor.h"
#include "lz/level_table.h"
#include "lz/match_finder.h"

namespace nza {

void LzCompressor::LzEncode(const uint8_t* data, uint32_t size, uint32_t level) {
  const LevelRow* rowp = &LevelRowOf(level);
  if (rowp->parser == LzParser::Tree) {
    if (tree.sons) {
      LzEncodeTree(data, size, rowp->niceLen, rowp->treeDepth);
      return;
    }
    rowp = &LevelRowOf(kTreeFallbackLevel);
  }
  const LevelRow& row = *rowp;
  uint32_t done = 0;
  while (done < size) {
    const uint32_t n = lzmf::CopyChunk(*this, data + done, size - done);
    switch (row.parser) {
      case LzParser::Greedy: ParseGreedy(n); break;
      case LzParser::Lazy: ParseLazy(n); break;
      default: ParseOptimal(n, row.longLen, row.lookSteps); break;
    }
    if (pos >= windowSize) pos = 0;
    done += n;
  }
  model->EncodeEndMarker();
}

}  // namespace nza
