// How much of a piece that is not in the window yet greedy matches against
// the window would cover: the measure by which the tree level sends a piece
// that the analysis took for channel data to LZ instead.
// Format: not part of it; the writer's choice of blocks, doc/format.md, section 5.
#include "lz/lz_compressor.h"
#include "lz/match_finder.h"

namespace nza {

namespace {

constexpr uint32_t kMinCover = 8;  // shorter matches do not count

}  // namespace

uint32_t LzCompressor::MatchCover(const uint8_t* data, uint32_t n, uint32_t* matches, uint32_t* literals) const {
  *matches = 0;
  for (uint32_t k = 0; k < 256; ++k) literals[k] = 0;
  if (n < kMinCover || !hash.mainTable) {
    for (uint32_t j = 0; j < n; ++j) ++literals[data[j]];
    return 0;
  }
  const uint32_t end = pos + n;  // where the piece would lie in the window
  const uint32_t shift = 32 - static_cast<uint32_t>(hash.bits);
  uint32_t covered = 0;
  uint32_t j = 0;
  while (j + kMinCover <= n) {
    const uint8_t* b = data + j;
    const uint32_t x = LoadLE32(b) ^ (LoadLE16(b + 4) << 13);
    const uint32_t h = static_cast<uint32_t>(static_cast<uint64_t>(x * lzmf::kHashMul) >> shift);
    const uint32_t e = hash.mainTable[static_cast<size_t>(h) * hash.ways];
    const uint32_t q = e & lzmf::kPosMask;
    uint32_t len = 0;
    if ((e >> lzmf::kCheckShift) == lzmf::CheckBits(b[0]) && (q < pos || q > end) && q < windowSize) {
      const uint32_t toEnd = windowSize - q;
      const uint32_t ml = n - j < toEnd ? n - j : toEnd;
      len = lzmf::CommonLength(window + q, b, 0, ml);
    }
    if (len >= kMinCover) {
      covered += len;
      ++*matches;
      j += len;
    } else {
      ++literals[b[0]];
      ++j;
    }
  }
  for (; j < n; ++j) ++literals[data[j]];
  return covered;
}

}  // namespace nza
