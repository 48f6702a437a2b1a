// Price-based optimal parsing of levels 2 to 4: a forward shortest-path search
// over the chunk offsets, coded segment by segment.
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#include <cstdint>

#include "lz/lz_compressor.h"
#include "common/compiler.h"
#include "lz/match_finder.h"
#include "lz/prices.h"
#include "lz/search_ahead.h"

namespace nza {

namespace {

constexpr uint32_t kUnreached = 0x0FFFFFFF;
constexpr uint32_t kSegmentSpan = 1024;  // a cut once the frontier is more than this past the segment start

void CopyRep(uint32_t* to, const uint32_t* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
  to[3] = from[3];
}

using lzmf::ShortMatchAllowed;

// The jumps and cuts are rare next to the per-node steps: kept out of line so
// that the node loop keeps its values in registers.
NZA_NOINLINE void EnterStoredRun(LzCompressor& lz, uint32_t n) { lz.InsertRunStored(n); }
NZA_NOINLINE void BuildPrices(PriceTables& prices, const SymbolModel& m) { prices.Build(m); }

}  // namespace

uint32_t LzCompressor::CollectCandidates(uint32_t i, uint32_t need) { return CollectAt<false>(i, need); }

// With kAhead the tables belong to the searcher thread: the position's hashes
// and table candidates come from its record, filtered here exactly as the
// search below filters them.
template <bool kAhead>
uint32_t LzCompressor::CollectAt(uint32_t i, uint32_t need) {
  if (need == 0) need = 1;  // every candidate but the short repeat is at least 2 bytes long
  ParseNode& node = optimal.nodes[i];
  node.firstCand = optimal.candidateCount;
  node.candCount = 0;
  const AheadSlot* slot = nullptr;
  if constexpr (kAhead) {
    slot = &ahead->Take();
    hash.curMain = HashMain(pos);
    hash.cur3 = Hash3(pos);
    hash.cur2 = Hash2(pos);
  } else {
    PrepareHashes();
  }
  uint32_t longest = 0;
  const uint32_t remaining = chunkEnd - pos;
  const uint8_t* const w = window;
  const uint8_t* const cur = w + pos;

  if constexpr (!kAhead) {
    // Buckets a few positions further on are requested as well: one step is
    // shorter than a load from memory. (Hashing them only inside the chunk
    // keeps every byte read inside the window and its spare bytes.)
    if (remaining > 6) {
      lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(pos + 4)) * hash.ways);
      lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(pos + 6)) * hash.ways);
    }

    // The next position's bucket was requested one step ago and is most likely
    // at hand: start loading the window bytes its entries point at, which that
    // step's walk compares first. With a single way the walk is too short for
    // this to pay.
    if (hash.ways > 1) {
      const uint32_t* next = hash.mainTable + static_cast<size_t>(HashMain(pos + 1)) * hash.ways;
      for (int32_t k = 0; k < hash.ways; ++k) lzmf::Prefetch(w + (next[k] & lzmf::kPosMask));
    }
  }

  auto add = [&](CandidateSource source, uint32_t L) {
    optimal.candidates[optimal.candidateCount].source = source;
    optimal.candidates[optimal.candidateCount].length = static_cast<uint16_t>(L);
    ++optimal.candidateCount;
    ++node.candCount;
    need = L;
    longest = L;
  };

  // Repeat matches from this node's own repeat distances.
  const uint32_t q0 = lzmf::RepPosition(*this, node.rep[0]);
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t q = k == 0 ? q0 : lzmf::RepPosition(*this, node.rep[k]);
    if (!IsUsable(q)) continue;
    const uint32_t ml = MaxLength(q, remaining);
    if (ml <= need) continue;  // also covers ml < 2, since need >= 1
    if (w[q + need] != cur[need] || w[q] != cur[0] || w[q + 1] != cur[1]) continue;
    const uint32_t L = MatchLength(q, 2, ml);
    if (L > need) add(CandidateSource::Rep(k), L);
  }

  // Short repeat, whatever need is; it leaves need and longest alone.
  if (IsUsable(q0) && w[q0] == cur[0]) {
    optimal.candidates[optimal.candidateCount].source = CandidateSource::ShortRep();
    optimal.candidates[optimal.candidateCount].length = 1;
    ++optimal.candidateCount;
    ++node.candCount;
  }

  if constexpr (kAhead) {
    lzmf::ApplySlot(*slot, ahead->TakeMore(), need, add);
    return longest;
  }

  // Main table, all ways.
  lzmf::WalkBucket(*this, hash.curMain, remaining, [&](uint32_t q, uint32_t d, uint32_t ml) {
    if (ml > need && w[q + need] == cur[need] && LoadNative32(w + q) == LoadNative32(cur)) {
      const uint32_t L = MatchLength(q, 4, ml);
      if (L > need) add(CandidateSource::Match(d), L);
    }
    return true;
  });
  if (need > 3) return longest;

  const uint32_t check = lzmf::CheckBits(cur[0]);
  uint32_t q;
  if (lzmf::UsableEntry(*this, hash.table3[hash.cur3], check, &q)) {
    const uint32_t ml = MaxLength(q, remaining);
    if (ml >= 3 && ml > need && w[q + need] == cur[need] && w[q] == cur[0] && w[q + 1] == cur[1]) {
      const uint32_t L = MatchLength(q, 2, ml);
      const uint32_t d = Distance(q);
      if (L > need && ShortMatchAllowed(L, d)) add(CandidateSource::Match(d), L);
    }
  }
  if (need > 2) return longest;

  if (lzmf::UsableEntry(*this, hash.table2[hash.cur2], check, &q)) {
    const uint32_t ml = MaxLength(q, remaining);
    if (ml > need && w[q + need] == cur[need] && w[q] == cur[0] && w[q + 1] == cur[1]) {
      const uint32_t L = MatchLength(q, 2, ml);
      const uint32_t d = Distance(q);
      if (L > need && ShortMatchAllowed(L, d)) add(CandidateSource::Match(d), L);
    }
  }
  return longest;
}

void LzCompressor::EmitPath(uint32_t from, uint32_t chunkStart, uint32_t to) {
  SymbolModel& m = *model;
  ParseNode* const nodes = optimal.nodes;
  for (uint32_t k = to; k > from;) {
    const uint32_t b = nodes[k].back;
    nodes[b].choice = nodes[k].backChoice;
    nodes[b].stepLen = nodes[k].backLen;
    k = b;
  }
  const uint8_t* const base = window + chunkStart;
  uint32_t k = from;
  while (k < to) {
    const ParseNode& node = nodes[k];
    if (node.choice == 0) {
      m.EncodeLiteral(base[k]);
      ++k;
      continue;
    }
    const CandidateSource c = optimal.candidates[node.firstCand + node.choice - 1].source;
    const uint32_t len = node.stepLen;
    if (c.IsRep()) {
      const uint32_t r = c.RepIndex();
      m.EncodeRepMatch(r, len - 1);
      const uint32_t d = rep[r];
      for (uint32_t x = r; x > 0; --x) rep[x] = rep[x - 1];
      rep[0] = d;
      k += len;
      m.prevByte = base[k - 1];
    } else if (c.IsShortRep()) {
      m.EncodeShortRep();
      m.prevByte = base[k];
      k += 1;
    } else {
      const uint32_t d = c.Distance();
      m.EncodeMatch(d, len - 1);
      rep[3] = rep[2];
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = d;
      k += len;
      m.prevByte = base[k - 1];
    }
  }
}

void LzCompressor::ParseOptimal(uint32_t n, uint32_t longLen, uint32_t lookSteps) {
  ParseOptimalT<false>(n, longLen, lookSteps);
}

void LzCompressor::ParseOptimalAhead(uint32_t n, uint32_t longLen, uint32_t lookSteps) {
  ParseOptimalT<true>(n, longLen, lookSteps);
}

template <bool kAhead>
void LzCompressor::ParseOptimalT(uint32_t n, uint32_t longLen, uint32_t lookSteps) {
  SymbolModel& m = *model;
  ParseNode* const nodes = optimal.nodes;
  const uint32_t chunkStart = pos;
  chunkEnd = pos + n;
  optimal.candidateCount = 0;
  for (uint32_t k = 0; k <= n; ++k) nodes[k].pathCost = kUnreached;
  nodes[0].pathCost = 0;
  nodes[0].state = static_cast<uint32_t>(m.state);
  CopyRep(nodes[0].rep, rep);
  int32_t prev = m.prevByte;

  PriceTables prices;
  BuildPrices(prices, m);

  uint32_t i = 0;
  uint32_t e = 0;  // frontier: farthest node any edge reaches
  uint32_t f = 0;  // start of the current segment
  uint32_t countdown = 0;
  uint32_t g = 0;  // jump target of a countdown
  while (i < n) {
    const uint32_t need = countdown > 0 ? e - i - 1 : 1;
    const uint32_t best = CollectAt<kAhead>(i, need);
    const ParseNode& node = nodes[i];
    const uint32_t base = node.pathCost;
    const uint32_t s = node.state;

    // Literal edge first, so that it wins ties.
    {
      const uint32_t cost = base + prices.Literal(m, s, window[pos], prev);
      ParseNode& t = nodes[i + 1];
      if (cost < t.pathCost) {
        t.pathCost = cost;
        t.back = static_cast<uint16_t>(i);
        t.backChoice = 0;
        t.state = (s << 2) & 63;
        CopyRep(t.rep, node.rep);
      }
    }

    if (node.candCount > 0) {
      const StateCosts& sc = prices.state[s];
      const uint32_t shortRepCost = sc.shortRep;
      const uint32_t matchFlags = sc.matchFlags;
      const PathCandidate* list = optimal.candidates + node.firstCand;
      for (uint32_t j = 0; j < node.candCount; ++j) {
        const CandidateSource K = list[j].source;
        const uint32_t L = list[j].length;
        uint32_t cost = base;
        uint32_t v;
        if (K.IsRep()) {
          cost += sc.repMatch[K.RepIndex()] + prices.Length(L - 1);
          v = kKindRepMatch;
        } else if (K.IsShortRep()) {
          cost += shortRepCost;
          v = kKindShortRep;
        } else {
          cost += matchFlags + prices.Length(L - 1) + prices.Distance(L - 1, K.Distance());
          v = kKindMatch;
        }
        ParseNode& t = nodes[i + L];
        if (cost < t.pathCost) {
          t.pathCost = cost;
          t.back = static_cast<uint16_t>(i);
          t.backChoice = static_cast<uint8_t>(j + 1);
          t.backLen = L;
          t.state = ((s << 2) + v) & 63;
          if (K.IsRep()) {
            const uint32_t r = K.RepIndex();
            const uint32_t d = node.rep[r];
            for (uint32_t x = 0; x < 4; ++x) t.rep[x] = node.rep[x];
            for (uint32_t x = r; x > 0; --x) t.rep[x] = node.rep[x - 1];
            t.rep[0] = d;
          } else if (K.IsShortRep()) {
            CopyRep(t.rep, node.rep);
          } else {
            t.rep[3] = node.rep[2];
            t.rep[2] = node.rep[1];
            t.rep[1] = node.rep[0];
            t.rep[0] = K.Distance();
          }
        }
      }
    }

    if (best > longLen && countdown == 0) {
      countdown = lookSteps;
      g = i + best;
      // The search resumes at g once the countdown ends: start loading its
      // bucket now, the steps in between give the load time to arrive.
      // With the searcher: the positions from the countdown's end to g are
      // never searched (a cut only jumps further), so it need not search them.
      if constexpr (kAhead) {
        if (best > lookSteps) ahead->SkipSearch(lookSteps, best);
      } else {
        lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(pos + best)) * hash.ways);
      }
    }

    // With kAhead the searcher has entered each position as InsertOne does.
    auto enterOne = [&] {
      if constexpr (kAhead) {
        ++pos;
        ahead->Advance(1);
      } else {
        InsertOne();
      }
    };
    auto enterRun = [&](uint32_t k) {
      if constexpr (kAhead) {
        ahead->EnterRun(k);
      } else {
        EnterStoredRun(*this, k);
      }
    };

    const uint32_t i0 = i;
    if (countdown == 0) {
      prev = window[pos];
      enterOne();
      ++i;
    } else if (--countdown > 0) {
      prev = window[pos];
      enterOne();
      ++i;
    } else {
      enterRun(g - i);
      i = g;
      prev = window[pos - 1];
    }

    const uint32_t reach = i0 + (best > 1 ? best : 1);
    if (reach > e) e = reach;

    if (e - f > kSegmentSpan) {
      if (e > i) enterRun(e - i);
      EmitPath(f, chunkStart, e);
      prev = window[pos - 1];
      countdown = 0;
      ParseNode& cut = nodes[e];
      cut.pathCost = 0;
      cut.state = static_cast<uint32_t>(m.state);
      CopyRep(cut.rep, rep);
      i = e;
      f = e;
      BuildPrices(prices, m);
    }
  }
  EmitPath(f, chunkStart, n);
}

}  // namespace nza
