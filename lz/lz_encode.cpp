// LZ entry point: a run is entered into the window chunk by chunk (at most
// 8192 bytes, never crossing the window end), each chunk is parsed at the
// run's level, and the run ends with the end marker. Where a caller has made
// the searcher thread (lz/search_ahead.h; the engine does not: it measured
// slower), a long run of an optimal-parser level has its table search done
// ahead on it; the symbols are the same.
// Format: doc/format.md, section 10 (end marker, window chunks).
#include "lz/lz_compressor.h"
#include "lz/level_table.h"
#include "lz/match_finder.h"
#include "lz/search_ahead.h"

namespace nza {

namespace {

// Shorter runs are not worth waking the searcher for.
constexpr uint32_t kAheadMinRun = 32768;

}  // namespace

void LzCompressor::PutBytes(const uint8_t* data, uint32_t len) {
  if (mirror && window) {
    // The same pieces as LzWindow::PutBytes enters.
    uint32_t p = pos;
    for (uint32_t left = len; left > 0;) {
      uint32_t piece = windowSize - p;
      if (piece > left) piece = left;
      if (piece > kChunkSize) piece = kChunkSize;
      std::memcpy(mirror + p, data + (len - left), piece);
      left -= piece;
      p += piece;
      if (p >= windowSize) p = 0;
    }
  }
  LzWindow::PutBytes(data, len);
}

void LzCompressor::LzEncode(const uint8_t* data, uint32_t size, uint32_t level) {
  const LevelRow* rowp = &LevelRowOf(level);
  if (rowp->parser == LzParser::Tree) {
    if (tree.sons) {
      // The tree parser fills the window its own way.
      if (ahead) ahead->Invalidate();
      LzEncodeTree(data, size, rowp->niceLen, rowp->treeDepth);
      return;
    }
    rowp = &LevelRowOf(kTreeFallbackLevel);
  }
  const LevelRow& row = *rowp;
  // The searcher thread codes the same bytes as this one but was measured
  // slower than one thread (doc/threads.md): only a caller that made it
  // (SearchAhead::Create) has the table search done ahead.
  if (ahead && row.parser == LzParser::Optimal && threads > 1 && size >= kAheadMinRun &&
      hash.ways <= kAheadMaxWays) {
    LzEncodeAhead(data, size, row.longLen, row.lookSteps);
    return;
  }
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

void LzCompressor::LzEncodeAhead(const uint8_t* data, uint32_t size, uint32_t longLen, uint32_t lookSteps) {
  // The searcher fills its window itself during the run.
  uint8_t* const own = mirror;
  mirror = nullptr;
  ahead->Begin(data, size);
  uint32_t done = 0;
  while (done < size) {
    const uint32_t n = lzmf::CopyChunk(*this, data + done, size - done);
    ahead->SetParserChunk(done, done + n);
    ParseOptimalAhead(n, longLen, lookSteps);
    if (pos >= windowSize) pos = 0;
    done += n;
  }
  ahead->End();
  mirror = own;
  model->EncodeEndMarker();
}

}  // namespace nza
