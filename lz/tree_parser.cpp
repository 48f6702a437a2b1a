// The strongest level: a priced shortest-path search over the binary-tree
// matches. Every length of every match and repeat candidate is an edge, and
// so are a literal followed by a repeat match at rep[0], and a match or a
// repeat match followed by a literal and a repeat match at rep[0]. A parse
// window ends where all paths meet (no edge jumps over the offset), after
// kTreeParseSpan offsets, or at a match of at least the nice length, which is
// coded at once; the path is coded and the next window starts with prices
// read afresh from the adapted model.
//
// A run is copied into the window a few windows' worth ahead of the parse
// (never past the window end), so that the tree compares its full nice length
// across what the plain levels code as chunk ends.
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#include <cstdint>
#include <cstring>

#include "lz/lz_compressor.h"
#include "common/assertions.h"
#include "lz/match_finder.h"
#include "lz/prices.h"
#include "lz/tree_finder.h"

namespace nza {

namespace {

constexpr uint32_t kInfinite = 0x3FFFFFFF;
constexpr uint32_t kCopyAhead = 4 * kTreeParseSpan;            // bytes kept copied ahead of pos
constexpr uint32_t kCopyLow = kTreeParseSpan + 2 * kTreeMaxNice;  // copy more below this
constexpr uint32_t kMaxPairs = kTreeMaxNice + 8;
// Bytes coded before the kind, length and distance prices are read again
// (coding more often than this changed sizes by less than 0.01%).
constexpr uint32_t kRebuildBytes = 256;  // a walk reports each length at most once

// Position of distance d seen from window position p (as RepPosition from pos).
inline uint32_t SourceOf(const LzCompressor& lz, uint32_t p, uint32_t d) { return p > d ? p - d : lz.windowSize - d + p; }

// Whether a match of L bytes at distance d can be coded.
inline bool Codable(uint32_t L, uint32_t d) {
  if (L == 2) return d <= 63;
  if (L == 3) return d < kEndMarkerDist;
  return true;
}

class TreeParser {
 public:
  TreeParser(LzCompressor& lz, uint32_t niceLen, uint32_t depth)
      : lz_(lz), m_(*lz.model), nodes_(lz.tree.nodes), nice_(niceLen), depth_(depth) {}

  // Codes the window positions pos .. segEnd - 1; the bytes up to copied are
  // in the window (the caller keeps it ahead).
  void ParseWindow(uint32_t copied, uint32_t segEnd);

 private:
  uint32_t Gather(uint32_t avail, uint32_t limit);
  uint32_t EnterTree(uint32_t avail, uint32_t limit);
  void AddPair(uint32_t L, uint32_t d);
  void EnterOnly(uint32_t avail);
  void Emit(uint32_t base, uint32_t to);
  void EmitStep(uint32_t base, const TreeParseNode& n);
  uint32_t RepLength(uint32_t q, uint32_t p, uint32_t avail) const;

  // Starts loading the table entries that position q reads first (q = pos + 1;
  // avail counts the bytes present from pos).
  void Request(uint32_t q, uint32_t avail) const {
    if (avail < 8) return;
    lzmf::Prefetch(lz_.hash.mainTable + lz_.HashMain(q));
    lzmf::Prefetch(lz_.tree.heads + lztree::HeadOf(lz_, q));
    lzmf::Prefetch(lz_.hash.table3 + lz_.Hash3(q));
    lzmf::Prefetch(lz_.hash.table2 + lz_.Hash2(q));
  }

  void Reach(uint32_t t) {
    NZA_ASSERT(t < kTreeNodeCount);
    while (reach_ < t) nodes_[++reach_].price = kInfinite;
  }

  LzCompressor& lz_;
  SymbolModel& m_;
  TreeParseNode* nodes_;
  uint32_t nice_;
  uint32_t depth_;
  uint32_t reach_ = 0;
  uint32_t count_ = 0;
  bool built_ = false;
  uint32_t sinceBuild_ = 0;  // bytes coded since the prices were read
  PriceTables prices_;
  uint32_t copied_ = 0;                 // window bytes present (ParseWindow's copied)
  uint32_t segEnd_ = 0;
  uint32_t aheadPos_ = kTreeNone;       // position entered ahead with the one before it
  uint32_t aheadCount_ = 0;
  MatchPair ahead_[kMaxPairs];          // its pairs
  MatchPair tree_[kMaxPairs];
  MatchPair pairs_[kMaxPairs];
  uint32_t path_[kTreeNodeCount];
};

// Bytes at q that agree with those at window position p, at most avail and
// never past the window end; 0 when q is not usable from p.
uint32_t TreeParser::RepLength(uint32_t q, uint32_t p, uint32_t avail) const {
  if (q >= lz_.windowSize || (q >= p && q <= lz_.chunkEnd)) return 0;
  const uint32_t toEnd = lz_.windowSize - q;
  const uint32_t ml = avail < toEnd ? avail : toEnd;
  if (ml < 2) return 0;
  const uint8_t* w = lz_.window;
  if (w[q] != w[p] || w[q + 1] != w[p + 1]) return 0;
  return lzmf::CommonLength(w + q, w + p, 2, ml);
}

// Enters pos into every table; fills pairs_ with the matches at pos, longer
// and longer, each at the nearest distance found for its length; returns
// their count. A length is measured again on the window before it is kept.
uint32_t TreeParser::Gather(uint32_t avail, uint32_t limit) {
  LzCompressor& lz = lz_;
  const uint8_t* const w = lz.window;
  const uint32_t p = lz.pos;
  const uint8_t* const cur = w + p;
  const uint32_t e = lz.MakeEntry(p);
  const uint32_t check = lzmf::CheckBits(cur[0]);
  const uint32_t h2 = lz.Hash2(p);
  const uint32_t h3 = lz.Hash3(p);
  const uint32_t hm = lz.HashMain(p);
  Request(p + 1, avail);
  // The main table also holds the positions of pieces that were stored or
  // delta-coded and of dense runs, which the tree never sees.
  const uint32_t near[3] = {lz.hash.table2[h2], lz.hash.table3[h3], lz.hash.mainTable[hm]};
  lz.hash.table2[h2] = e;
  lz.hash.table3[h3] = e;
  lz.hash.mainTable[hm] = e;  // one way: the repeat check reads slot 0

  count_ = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    uint32_t q;
    if (!lzmf::UsableEntry(lz, near[k], check, &q)) continue;
    const uint32_t L = RepLength(q, p, avail);
    if (L >= 2) AddPair(L, lz.Distance(q));
  }
  const uint32_t n = EnterTree(avail, limit);
  NZA_ASSERT(n <= kMaxPairs);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t d = tree_[k].dist;
    const uint32_t L = RepLength(SourceOf(lz, p, d), p, avail);
    if (L >= 2) AddPair(L, d);
  }
  return count_;
}

// Enters pos into its tree and writes the tree's pairs to tree_; returns
// their count. The next position is entered in the same pass when that gives
// exactly what entering it later would: its tree is another one, and its
// limit and the usable positions stay as they are until it is reached (no
// copy into the window before it, enough bytes present for the full limit).
uint32_t TreeParser::EnterTree(uint32_t avail, uint32_t limit) {
  LzCompressor& lz = lz_;
  const uint32_t p = lz.pos;
  if (aheadPos_ == p) {
    aheadPos_ = kTreeNone;
    std::memcpy(tree_, ahead_, sizeof(MatchPair) * aheadCount_);
    return aheadCount_;
  }
  NZA_ASSERT(aheadPos_ == kTreeNone);
  const bool noCopyBefore = copied_ >= segEnd_ || copied_ - (p + 1) >= kCopyLow;
  if (avail > nice_ && noCopyBefore) {
    if (lztree::CanEnterTwo(lz, p)) {
      lztree::TreeWalk a;
      lztree::TreeWalk b;
      lztree::StartWalk(lz, a, p, limit, depth_, 1, tree_);
      lztree::StartWalk(lz, b, p + 1, nice_, depth_, 1, ahead_);
      lztree::EnterTwo(lz, a, b);
      aheadPos_ = p + 1;
      aheadCount_ = b.count;
      return a.count;
    }
  }
  return lztree::Enter(lz, limit, depth_, 1, tree_);
}

// Keeps pairs_ the set of pairs that no other pair beats with a length at
// least as long and a distance at most as large, by increasing length (and so
// increasing distance).
void TreeParser::AddPair(uint32_t L, uint32_t d) {
  for (uint32_t k = 0; k < count_; ++k) {
    if (pairs_[k].len >= L && pairs_[k].dist <= d) return;
  }
  uint32_t j = 0;
  for (uint32_t k = 0; k < count_; ++k) {
    if (!(pairs_[k].len <= L && pairs_[k].dist >= d)) pairs_[j++] = pairs_[k];
  }
  uint32_t k = j;
  while (k > 0 && pairs_[k - 1].len > L) {
    pairs_[k] = pairs_[k - 1];
    --k;
  }
  pairs_[k] = {L, d};
  count_ = j + 1;
}

void TreeParser::EnterOnly(uint32_t avail) {
  LzCompressor& lz = lz_;
  const uint32_t p = lz.pos;
  const uint32_t e = lz.MakeEntry(p);
  lz.hash.table2[lz.Hash2(p)] = e;
  lz.hash.table3[lz.Hash3(p)] = e;
  lz.hash.mainTable[lz.HashMain(p)] = e;
  Request(p + 1, avail);
  EnterTree(avail, avail < nice_ ? avail : nice_);
  ++lz.pos;
}

void TreeParser::EmitStep(uint32_t base, const TreeParseNode& n) {
  SymbolModel& m = m_;
  uint32_t* rep = lz_.rep;
  const uint8_t* const w = lz_.window + base;
  uint32_t k = n.from;
  switch (n.kind) {
    case kKindLiteral:
      m.EncodeLiteral(w[k]);
      break;
    case kKindShortRep:
      m.EncodeShortRep();
      m.prevByte = w[k];
      break;
    case kKindRepMatch: {
      m.EncodeRepMatch(n.dist, n.len - 1u);
      const uint32_t d = rep[n.dist];
      for (uint32_t x = n.dist; x > 0; --x) rep[x] = rep[x - 1];
      rep[0] = d;
      m.prevByte = w[k + n.len - 1];
      break;
    }
    default:
      m.EncodeMatch(n.dist, n.len - 1u);
      rep[3] = rep[2];
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = n.dist;
      m.prevByte = w[k + n.len - 1];
      break;
  }
  k += n.len;
  if (n.tailLiteral) m.EncodeLiteral(w[k++]);
  if (n.len2 > 0) {
    m.EncodeRepMatch(0, n.len2 - 1u);
    m.prevByte = w[k + n.len2 - 1];
  }
}

// Codes the cheapest path from offset 0 to offset to of the window at base.
void TreeParser::Emit(uint32_t base, uint32_t to) {
  uint32_t steps = 0;
  for (uint32_t k = to; k > 0; k = nodes_[k].from) path_[steps++] = k;
  while (steps > 0) EmitStep(base, nodes_[path_[--steps]]);
  sinceBuild_ += to;
}

void TreeParser::ParseWindow(uint32_t copied, uint32_t segEnd) {
  LzCompressor& lz = lz_;
  SymbolModel& m = m_;
  const uint8_t* const w = lz.window;
  const uint32_t base = lz.pos;
  TreeParseNode* const nodes = nodes_;
  copied_ = copied;
  segEnd_ = segEnd;
  // The kind, length and distance prices are read afresh once enough has
  // been coded since; literal prices read the model directly.
  if (!built_ || sinceBuild_ >= kRebuildBytes) {
    prices_.Build(m);
    built_ = true;
    sinceBuild_ = 0;
  }
  const PriceTables& pr = prices_;
  nodes[0].price = 0;
  nodes[0].state = static_cast<uint8_t>(m.state);
  std::memcpy(nodes[0].rep, lz.rep, sizeof lz.rep);
  reach_ = 0;

  for (uint32_t i = 0;; ++i) {
    const uint32_t p = base + i;
    if ((i > 0 && reach_ == i) || i >= kTreeParseSpan || p >= segEnd) {
      Emit(base, i);
      return;
    }
    const uint32_t avail = (copied < segEnd ? copied : segEnd) - p;
    const uint8_t* const cur = w + p;
    const uint32_t limit = avail < nice_ ? avail : nice_;
    const uint32_t count = Gather(avail, limit);
    const TreeParseNode& node = nodes[i];
    const uint32_t price = node.price;
    const uint32_t s = node.state;
    const StateCosts& sc = pr.state[s];

    uint32_t repLen[4];
    uint32_t repBest = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      repLen[k] = RepLength(SourceOf(lz, p, node.rep[k]), p, avail);
      if (repLen[k] > repLen[repBest]) repBest = k;
    }
    const uint32_t matchLen = count > 0 ? pairs_[count - 1].len : 0;

    // A long enough match is taken at once: the path so far is coded, then the match.
    if (repLen[repBest] >= nice_ || matchLen >= nice_) {
      Emit(base, i);
      if (repLen[repBest] >= nice_ || repLen[repBest] >= matchLen) {
        const uint32_t len = repLen[repBest];
        // Lengths run past 16 bits here: coded directly.
        m.EncodeRepMatch(repBest, len - 1);
        const uint32_t d = lz.rep[repBest];
        for (uint32_t x = repBest; x > 0; --x) lz.rep[x] = lz.rep[x - 1];
        lz.rep[0] = d;
        m.prevByte = cur[len - 1];
        ++lz.pos;
        for (uint32_t x = 1; x < len; ++x) EnterOnly(avail - x);
        sinceBuild_ += len;
      } else {
        const uint32_t len = matchLen;
        const uint32_t d = pairs_[count - 1].dist;
        m.EncodeMatch(d, len - 1);
        lz.rep[3] = lz.rep[2];
        lz.rep[2] = lz.rep[1];
        lz.rep[1] = lz.rep[0];
        lz.rep[0] = d;
        m.prevByte = cur[len - 1];
        ++lz.pos;
        for (uint32_t x = 1; x < len; ++x) EnterOnly(avail - x);
        sinceBuild_ += len;
      }
      return;
    }

    // Tries an edge to offset t (already reached): true when it is the cheapest yet.
    auto relaxReached = [&](uint32_t t, uint32_t cost, uint8_t kind, uint32_t len, uint32_t dist, uint8_t tail,
                            uint32_t len2, uint32_t state) -> bool {
      TreeParseNode& to = nodes[t];
      if (cost >= to.price) return false;
      to.price = cost;
      to.from = i;
      to.kind = kind;
      to.len = static_cast<uint16_t>(len);
      to.dist = dist;
      to.tailLiteral = tail;
      to.len2 = static_cast<uint16_t>(len2);
      to.state = static_cast<uint8_t>(state);
      return true;
    };
    auto relax = [&](uint32_t t, uint32_t cost, uint8_t kind, uint32_t len, uint32_t dist, uint8_t tail,
                     uint32_t len2, uint32_t state) -> bool {
      Reach(t);
      return relaxReached(t, cost, kind, len, dist, tail, len2, state);
    };
    auto repsAfterMatch = [&](uint32_t* to, uint32_t d) {
      to[3] = node.rep[2];
      to[2] = node.rep[1];
      to[1] = node.rep[0];
      to[0] = d;
    };
    auto repsAfterRep = [&](uint32_t* to, uint32_t k) {
      const uint32_t d = node.rep[k];
      std::memcpy(to, node.rep, sizeof node.rep);
      for (uint32_t x = k; x > 0; --x) to[x] = to[x - 1];
      to[0] = d;
    };

    const int32_t prev = i == 0 ? m.prevByte : cur[-1];
    const uint32_t sLit = (s << 2) & 63;

    // Literal.
    const uint32_t litCost = price + pr.Literal(m, s, cur[0], prev);
    if (relax(i + 1, litCost, kKindLiteral, 1, 0, 0, 0, sLit)) std::memcpy(nodes[i + 1].rep, node.rep, sizeof node.rep);

    // Short repeat.
    const uint32_t q0 = SourceOf(lz, p, node.rep[0]);
    const bool rep0Byte = q0 < lz.windowSize && (q0 < p || q0 > lz.chunkEnd) && w[q0] == cur[0];
    if (rep0Byte && relax(i + 1, price + sc.shortRep, kKindShortRep, 1, 0, 0, 0, ((s << 2) | kKindShortRep) & 63)) {
      std::memcpy(nodes[i + 1].rep, node.rep, sizeof node.rep);
    }

    // Literal, then a repeat match at rep[0] from the next position.
    if (!rep0Byte && avail >= 3) {
      const uint32_t q1 = SourceOf(lz, p + 1, node.rep[0]);
      uint32_t L2 = RepLength(q1, p + 1, avail - 1);
      if (L2 > nice_) L2 = nice_;
      if (L2 >= 2) {
        const uint32_t s2 = ((sLit << 2) | kKindRepMatch) & 63;
        const uint32_t cost = litCost + pr.state[sLit].repMatch[0] + pr.Length(L2 - 1);
        if (relax(i + 1 + L2, cost, kKindLiteral, 1, 0, 0, L2, s2)) {
          std::memcpy(nodes[i + 1 + L2].rep, node.rep, sizeof node.rep);
        }
      }
    }

    // Repeat matches, every length; then the longest one followed by a literal and rep[0].
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t len = repLen[k];
      if (len < 2) continue;
      const uint32_t sRep = ((s << 2) | kKindRepMatch) & 63;
      const uint32_t head = price + sc.repMatch[k];
      Reach(i + len);
      for (uint32_t L = 2; L <= len; ++L) {
        if (relaxReached(i + L, head + pr.Length(L - 1), kKindRepMatch, L, k, 0, 0, sRep)) {
          repsAfterRep(nodes[i + L].rep, k);
        }
      }
      if (len + 3 <= avail) {
        const uint32_t q = SourceOf(lz, p, node.rep[k]) + len + 1;
        uint32_t L2 = RepLength(q, p + len + 1, avail - len - 1);
        if (L2 > nice_) L2 = nice_;
        if (L2 >= 2) {
          const uint32_t sL = (sRep << 2) & 63;
          const uint32_t cost = head + pr.Length(len - 1) + pr.Literal(m, sRep, cur[len], cur[len - 1]) +
                                pr.state[sL].repMatch[0] + pr.Length(L2 - 1);
          if (relax(i + len + 1 + L2, cost, kKindRepMatch, len, k, 1, L2, ((sL << 2) | kKindRepMatch) & 63)) {
            repsAfterRep(nodes[i + len + 1 + L2].rep, k);
          }
        }
      }
    }

    // Matches, every length at the nearest distance found for it; then each
    // pair's full length followed by a literal and a repeat match at its distance.
    // Lengths from 7 up to that of the repeat match at rep[0] are left to the
    // repeat match, which codes them without a distance (measured on the
    // benchmark corpus: archives no larger, and this loop runs about half as
    // often on text). Shorter ones stay: a near match may still be cheaper.
    const uint32_t covered = repLen[0];
    uint32_t L = 2;
    const uint32_t sMatch = ((s << 2) | kKindMatch) & 63;
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t d = pairs_[j].dist;
      const uint32_t len = pairs_[j].len;
      const uint32_t head = price + sc.matchFlags;
      if (Codable(len, d)) Reach(i + len);
      // The distance's price depends on the length only up to 7 bytes.
      const uint32_t farCost = head + pr.Distance(6, d);
      if (L >= 7 && L <= covered) L = covered + 1;
      for (; L <= len; ++L) {
        if (L == 7 && L <= covered) {
          L = covered;  // the loop's step goes on past it
          continue;
        }
        uint32_t cost;
        if (L >= 7) {
          cost = farCost + pr.Length(L - 1);
        } else {
          if (!Codable(L, d)) continue;
          cost = head + pr.Length(L - 1) + pr.Distance(L - 1, d);
        }
        if (relaxReached(i + L, cost, kKindMatch, L, d, 0, 0, sMatch)) repsAfterMatch(nodes[i + L].rep, d);
      }
      if (Codable(len, d) && len + 3 <= avail) {
        const uint32_t q = SourceOf(lz, p, d) + len + 1;
        uint32_t L2 = RepLength(q, p + len + 1, avail - len - 1);
        if (L2 > nice_) L2 = nice_;
        if (L2 >= 2) {
          const uint32_t sL = (sMatch << 2) & 63;
          const uint32_t cost = head + pr.Length(len - 1) + pr.Distance(len - 1, d) +
                                pr.Literal(m, sMatch, cur[len], cur[len - 1]) + pr.state[sL].repMatch[0] +
                                pr.Length(L2 - 1);
          if (relax(i + len + 1 + L2, cost, kKindMatch, len, d, 1, L2, ((sL << 2) | kKindRepMatch) & 63)) {
            repsAfterMatch(nodes[i + len + 1 + L2].rep, d);
          }
        }
      }
    }
    ++lz.pos;
  }
}

}  // namespace

void LzCompressor::LzEncodeTree(const uint8_t* data, uint32_t size, uint32_t niceLen, uint32_t depth) {
  // Matches taken at once must be long enough to be coded at any distance.
  if (niceLen < 8) niceLen = 8;
  if (niceLen > kTreeMaxNice) niceLen = kTreeMaxNice;
  // A walk reports at most one pair per node it visits.
  if (depth > kTreeMaxNice) depth = kTreeMaxNice;
  TreeParser parser(*this, niceLen, depth);
  uint32_t done = 0;
  while (done < size) {
    uint32_t n = size - done;
    if (n > windowSize - pos) n = windowSize - pos;
    const uint32_t segStart = pos;
    const uint32_t segEnd = pos + n;
    const uint8_t* const src = data + done - segStart;  // src[x] is the byte for window position x
    uint32_t copied = pos;
    while (pos < segEnd) {
      if (copied - pos < kCopyLow && copied < segEnd) {
        uint32_t want = pos + kCopyAhead;
        if (want > segEnd) want = segEnd;
        std::memcpy(window + copied, src + copied, want - copied);
        copied = want;
        chunkEnd = copied;
      }
      parser.ParseWindow(copied, segEnd);
    }
    if (pos >= windowSize) pos = 0;
    done += n;
  }
  model->EncodeEndMarker();
}

}  // namespace nza
