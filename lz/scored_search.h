// What the score-based parsers of levels 0 and 1 share: the candidate set,
// the probes of the repeat distances and of the short repeat, the choice of
// the best candidate and the coding of the chosen one.
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#pragma once

#include <bit>
#include <cstdint>

#include "lz/lz_compressor.h"
#include "lz/match_finder.h"

namespace nza {

namespace scored {

constexpr uint32_t kShortRepScore = 48;
constexpr uint32_t kRepEndsSearch = 32;  // a repeat match longer than this ends the search at once

// 0 below distance 128, then 3 more for every factor of 4.
// The number of factors is the bit width of d >> 7, halved and rounded up.
inline uint32_t DistancePenalty(uint32_t d) {
  const uint32_t width = static_cast<uint32_t>(std::bit_width(d >> 7));
  return 3 * ((width + 1) >> 1);
}

inline void Empty(CandidateSet& set, uint32_t literalScore) {
  set.count = 1;
  set.c[0] = ScoredCandidate{kKindLiteral, 1, 0, literalScore};
}

inline void Add(CandidateSet& set, SymbolKind kind, uint32_t length, uint32_t distOrRep, uint32_t score) {
  set.c[set.count++] = ScoredCandidate{kind, length, distOrRep, score};
}

// The highest score; on equal scores the element added first.
inline const ScoredCandidate& Choose(const CandidateSet& set) {
  uint32_t best = 0;
  for (uint32_t k = 1; k < set.count; ++k) {
    if (set.c[k].score > set.c[best].score) best = k;
  }
  return set.c[best];
}

// Repeat matches longer than h within m bytes, each raising h. Returns true
// when one longer than 32 bytes ends the search of this position.
inline bool ProbeRepeats(const LzCompressor& lz, CandidateSet& set, uint32_t& h, uint32_t m) {
  if (m < 2) return false;
  const uint8_t* const w = lz.window;
  const uint8_t* const cur = w + lz.pos;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t q = lzmf::RepPosition(lz, lz.rep[i]);
    if (!lz.IsUsable(q)) continue;
    const uint32_t ml = lz.MaxLength(q, m);
    if (ml <= h) continue;
    if (w[q] != cur[0] || w[q + 1] != cur[1]) continue;
    if (w[q + h] != cur[h] || w[q + h / 2] != cur[h / 2]) continue;  // cannot beat h
    const uint32_t L = lz.MatchLength(q, 2, ml);
    if (L > h) {
      Add(set, kKindRepMatch, L, i, 8 * L + 3);
      h = L;
      if (L > kRepEndsSearch) return true;
    }
  }
  return false;
}

// One byte at the most recent repeat distance, while nothing of 3 bytes or more was found.
inline void ProbeShortRep(const LzCompressor& lz, CandidateSet& set, uint32_t h) {
  if (h >= 3) return;
  const uint32_t q = lzmf::RepPosition(lz, lz.rep[0]);
  if (lz.IsUsable(q) && lz.window[q] == lz.window[lz.pos]) Add(set, kKindShortRep, 1, 0, kShortRepScore);
}

// Codes c at pos and enters its positions through enter(k). When the first
// position was already entered (a deferred candidate of level 1), only the
// rest is. Returns the bytes covered.
template <class Enter>
inline uint32_t Emit(LzCompressor& lz, const ScoredCandidate& c, bool firstEntered, Enter&& enter) {
  SymbolModel& m = *lz.model;
  switch (c.kind) {
    case kKindLiteral:
      m.EncodeLiteral(lz.window[lz.pos]);
      enter(1);
      return 1;
    case kKindShortRep:
      m.EncodeShortRep();
      if (!firstEntered) enter(1);
      m.prevByte = lz.window[lz.pos - 1];
      return 1;
    case kKindMatch: {
      m.EncodeMatch(c.distOrRep, c.length - 1);
      lz.rep[3] = lz.rep[2];
      lz.rep[2] = lz.rep[1];
      lz.rep[1] = lz.rep[0];
      lz.rep[0] = c.distOrRep;
      break;
    }
    case kKindRepMatch: {
      const uint32_t i = c.distOrRep;
      const uint32_t d = lz.rep[i];
      for (uint32_t x = i; x > 0; --x) lz.rep[x] = lz.rep[x - 1];
      lz.rep[0] = d;
      m.EncodeRepMatch(i, c.length - 1);
      break;
    }
  }
  enter(firstEntered ? c.length - 1 : c.length);
  m.prevByte = lz.window[lz.pos - 1];
  return c.length;
}

}  // namespace scored

}  // namespace nza
