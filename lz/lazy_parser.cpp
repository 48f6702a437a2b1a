// Level 1: scored candidates with a one-position look-ahead. A candidate that
// is neither final nor strong is deferred; the next position may replace it
// by one scoring more than 8 above it, after a literal. The optional probes
// are skipped while most recent positions found nothing.
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#include "lz/lz_compressor.h"
#include "lz/match_finder.h"
#include "lz/scored_search.h"

namespace nza {

namespace {

constexpr uint32_t kTakeAtOnce = 230;     // a score above this is coded without look-ahead
constexpr uint32_t kReplaceMargin = 8;
constexpr uint32_t kWalkEndsAbove = 34;   // a main-table match longer than this ends the walk
constexpr int32_t kPosCountWrap = 2048;
constexpr int32_t kPosCountRestart = 1024;
constexpr uint32_t kPrefetchAhead = 24;  // positions ahead whose main buckets are requested
constexpr uint32_t kPeekAhead = 6;       // position ahead whose slot 0 is followed into the window

inline bool MainAccepted(uint32_t L, uint32_t d) {
  return L >= 8 || (L == 7 && d < 4194304) || (L == 6 && d < 524288);
}

constexpr uint32_t kHash3Reach = 65536;  // no 3-byte-table match at this distance or beyond is taken

inline bool Hash3Accepted(uint32_t L, uint32_t d) {
  return (L == 3 && d < 512) || (L == 4 && d < 4096) || (L == 5 && d < 65536);
}

// The set of the position just searched becomes the set of the deferred
// candidate; only its used entries are copied.
inline void KeepCandidates(CandidateSet& to, const CandidateSet& from) {
  to.count = from.count;
  for (uint32_t k = 0; k < from.count; ++k) to.c[k] = from.c[k];
}

}  // namespace

void LzCompressor::ParseLazy(uint32_t n) {
  chunkEnd = pos + n;
  lazy.pending = 0;
  const uint8_t* const w = window;
  ScoredCandidate u{};  // the deferred candidate (element of set 0), for the position before P
  uint8_t ch = 0;       // the byte at the deferred candidate's position
  uint32_t t = 0;
  uint32_t prefetched = pos;  // buckets are requested for the positions below this
  while (t < n) {
    const uint32_t P = pos;
    const uint32_t H = HashMain(P);
    const uint32_t H3 = Hash3(P);
    const uint32_t H2 = Hash2(P);
    lzmf::RequestAhead(*this, P, kPrefetchAhead, kPeekAhead, &prefetched);
    CandidateSet& S = lazy.sets[lazy.pending];
    scored::Empty(S, 0);

    uint32_t m;
    uint32_t h;
    if (!lazy.pending) {
      m = n - t;
      h = 1;
    } else {
      m = n - t - 1;
      h = u.length;
      if (u.kind != kKindMatch && u.length > 5) h -= 1;
      if (h < 1) h = 1;
    }

    if (++lazy.posCount == kPosCountWrap) {
      lazy.missCount >>= 1;
      lazy.posCount = kPosCountRestart;
    }

    bool ended = false;
    if (!(10 * lazy.missCount > 9 * lazy.posCount)) {
      ended = scored::ProbeRepeats(*this, S, h, m);
      if (!ended) scored::ProbeShortRep(*this, S, h);
    }

    if (!ended) {
      if (m >= 6) {
        lzmf::WalkBucket(*this, H, m, [&](uint32_t q, uint32_t d, uint32_t ml) {
          if (ml <= h || LoadNative32(w + q) != LoadNative32(w + P)) return true;
          if (w[q + h] != w[P + h] || w[q + h / 2] != w[P + h / 2]) return true;  // cannot beat h
          const uint32_t L = MatchLength(q, 4, ml);
          if (L > h && MainAccepted(L, d)) {
            scored::Add(S, kKindMatch, L, d, 8 * L - scored::DistancePenalty(d) - 14);
            h = L;
            if (L > kWalkEndsAbove) return false;
          }
          return true;
        });
      }

      // The 3- and 2-byte probes, only while nothing else was found (never
      // while a candidate is pending) and matches are not too rare.
      if (lazy.sets[0].count == 1 && !(5 * lazy.missCount > 4 * lazy.posCount)) {
        const uint32_t check = lzmf::CheckBits(w[P]);
        bool have3 = false;
        uint32_t d3 = 0;
        uint32_t q;
        // Only short matches at short distances are taken from these two
        // tables, so an entry farther away is passed over before its window
        // bytes are read (they would rarely be in the cache).
        if (m >= 3 && lzmf::UsableEntry(*this, hash.table3[H3], check, &q)) {
          const uint32_t d = Distance(q);
          if (d < kHash3Reach) {
            const uint32_t ml = MaxLength(q, m);
            if (ml > 1 && w[q] == w[P] && w[q + 1] == w[P + 1]) {
              // A length above 5 is never taken, so the compare stops at 6.
              const uint32_t L = MatchLength(q, 2, ml < 6 ? ml : 6);
              if (Hash3Accepted(L, d)) {
                scored::Add(S, kKindMatch, L, d, 8 * L - 13 + (d < 64 ? 4 : 0));
                have3 = true;
                d3 = d;
              }
            }
          }
        }
        if (m >= 2 && lzmf::UsableEntry(*this, hash.table2[H2], check, &q)) {
          const uint32_t d = Distance(q);
          if (d < 64 && (!have3 || d < d3)) {
            const uint32_t ml = MaxLength(q, m);
            if (ml > 1 && w[q] == w[P] && w[q + 1] == w[P + 1]) {
              // Only a length of exactly 2 is taken, so the compare stops at 3.
              const uint32_t L = MatchLength(q, 2, ml < 3 ? ml : 3);
              if (L == 2) scored::Add(S, kKindMatch, 2, d, 6);
            }
          }
        }
      }
    }

    if (lazy.sets[0].count == 1) ++lazy.missCount;

    auto enter = [&](uint32_t k) { InsertRun(k, H, H3); };
    if (!lazy.pending) {
      const ScoredCandidate& best = scored::Choose(S);
      if (t + best.length >= n || best.score > kTakeAtOnce || best.kind == kKindLiteral) {
        t += scored::Emit(*this, best, false, enter);
      } else {
        u = best;
        ch = w[P];
        InsertRun(1, H, H3);
        lazy.pending = 1;
      }
      continue;
    }

    const ScoredCandidate b1 = scored::Choose(S);
    if (t + 1 + b1.length >= n || b1.score > kTakeAtOnce) {
      model->EncodeLiteral(ch);
      t += 1;
      KeepCandidates(lazy.sets[0], lazy.sets[1]);
      lazy.pending = 0;
      t += scored::Emit(*this, b1, false, enter);
    } else if (b1.score > u.score + kReplaceMargin) {
      model->EncodeLiteral(ch);
      t += 1;
      KeepCandidates(lazy.sets[0], lazy.sets[1]);
      u = b1;
      ch = w[P];
      InsertRun(1, H, H3);
    } else {
      lazy.pending = 0;
      t += scored::Emit(*this, u, true, enter);
    }
  }
}

}  // namespace nza
