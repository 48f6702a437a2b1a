// Level 0: one candidate per source (the repeat distances, the short repeat,
// slot 0 of the main bucket); the best score is coded at once. Positions go
// into slot 0 of the main table only.
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#include "lz/lz_compressor.h"
#include "lz/match_finder.h"
#include "lz/scored_search.h"

namespace nza {

namespace {

constexpr uint32_t kLiteralScore = 5;
constexpr uint32_t kPrefetchAhead = 16;  // positions ahead whose main buckets are requested
constexpr uint32_t kPeekAhead = 6;       // position ahead whose slot 0 is followed into the window

// A main-table match is worth coding at 7 bytes, or at 6 below distance 262144.
inline bool Accepted(uint32_t L, uint32_t d) { return L >= 7 || (L == 6 && d < 262144); }

}  // namespace

void LzCompressor::ParseGreedy(uint32_t n) {
  chunkEnd = pos + n;
  CandidateSet& set = greedy.set;
  const uint8_t* const w = window;
  uint32_t t = 0;
  uint32_t prefetched = pos;  // buckets are requested for the positions below this
  while (t < n) {
    const uint32_t H = HashMain(pos);
    lzmf::RequestAhead(*this, pos, kPrefetchAhead, kPeekAhead, &prefetched);
    scored::Empty(set, kLiteralScore);
    const uint32_t m = n - t;
    uint32_t h = 1;
    if (!scored::ProbeRepeats(*this, set, h, m)) {
      scored::ProbeShortRep(*this, set, h);
      if (m >= 6) {
        uint32_t q;
        if (lzmf::UsableEntry(*this, hash.mainTable[static_cast<size_t>(H) * hash.ways], lzmf::CheckBits(w[pos]), &q)) {
          const uint32_t ml = MaxLength(q, m);
          if (ml >= 6 && LoadNative32(w + q) == LoadNative32(w + pos)) {
            const uint32_t L = MatchLength(q, 4, ml);
            const uint32_t d = Distance(q);
            if (L > h && Accepted(L, d)) scored::Add(set, kKindMatch, L, d, 8 * L - scored::DistancePenalty(d) - 10);
          }
        }
      }
    }
    t += scored::Emit(*this, scored::Choose(set), false, [&](uint32_t k) { InsertRunSlot0(k, H); });
  }
}

}  // namespace nza
