// The strongest level: a priced shortest-path search over the binary-tree
// matches. Every length of every match and repeat candidate is an edge, and
// so are a literal followed by a repeat match at rep[0], and a match or a
// repeat match followed by a literal and a repeat match at rep[0]. A parse
// window ends where all paths meet (no edge jumps over the offset), after
// kTreeParseSpan offsets, or at a match of at least the nice length, which is
// taken at once.
//
// A run goes through in batches of kTreeBatch window positions, each in three
// steps, so that the work can share out among threads while the bytes stay
// those of one thread:
//   1. find: every position of the batch is entered into its tree and the
//      three hash tables, and its candidates (lengths verified on the window,
//      distances) are stored. One thread finds the next batch while the
//      others parse this one; the positions up to the end of the next batch
//      are therefore no match sources for this one, at every thread count;
//   2. parse: the batch is cut into segments of kTreeSegment positions, each
//      parsed on its own from the model, repeat distances and state as the
//      batch began (a private copy adapting as its path is coded), and its
//      path kept as a list of symbols;
//   3. code: the paths are coded in order with the true model. Where a
//      segment's repeat distances differ from the coder's, a repeat symbol is
//      coded by its distance: a repeat match at the coder's index for it, a
//      match when the distance is not a repeat, literals when neither can
//      code it.
// Neither the batch nor the segment size depends on the thread count, and
// nothing a step computes depends on which thread computed it.
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#include <atomic>
#include <memory>
#include <new>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "lz/lz_compressor.h"
#include "common/assertions.h"
#include "lz/match_finder.h"
#include "lz/prices.h"
#include "lz/tree_finder.h"

namespace nza {

namespace {

constexpr uint32_t kInfinite = 0x3FFFFFFF;
constexpr uint32_t kMaxPairs = kTreeMaxNice + 8;
// Bytes coded before the kind, length and distance prices are read again
// (coding more often than this changed sizes by less than 0.01%).
constexpr uint32_t kRebuildBytes = 256;
constexpr uint32_t kTreeBatch = 1u << 19;    // window positions found, parsed and coded together
constexpr uint32_t kTreeSegment = 1u << 15;  // positions one parse covers
constexpr uint32_t kFindAhead = 8;            // positions ahead a finder requests its table entries

// Position of distance d seen from window position p (as RepPosition from pos).
inline uint32_t SourceOf(const LzCompressor& lz, uint32_t p, uint32_t d) { return p > d ? p - d : lz.windowSize - d + p; }

// Whether window position q is a match source from p (IsUsable from pos = p,
// with the chunk end of the batch being parsed).
inline bool UsableFrom(const LzCompressor& lz, uint32_t chunkEnd, uint32_t q, uint32_t p) {
  return (q < p || q > chunkEnd) && q < lz.windowSize;
}

inline uint32_t DistanceFrom(const LzCompressor& lz, uint32_t q, uint32_t p) {
  return q < p ? p - q : p - q + lz.windowSize;
}

// Bytes at q that agree with those at window position p, at most avail and
// never past the window end; 0 when q is not usable from p.
inline uint32_t RepLength(const LzCompressor& lz, uint32_t chunkEnd, uint32_t q, uint32_t p, uint32_t avail) {
  if (!UsableFrom(lz, chunkEnd, q, p)) return 0;
  const uint32_t toEnd = lz.windowSize - q;
  const uint32_t ml = avail < toEnd ? avail : toEnd;
  if (ml < 2) return 0;
  const uint8_t* w = lz.window;
  if (w[q] != w[p] || w[q + 1] != w[p + 1]) return 0;
  return lzmf::CommonLength(w + q, w + p, 2, ml);
}

// Whether a match of L bytes at distance d can be coded.
inline bool Codable(uint32_t L, uint32_t d) {
  if (L == 2) return d <= 63;
  if (L == 3) return d < kEndMarkerDist;
  return true;
}

// One coded symbol of a segment's path: the kind in the top two bits of
// lenKind, the length below; dist is the distance of a match, repeat match or
// short repeat (the distance itself, not its index).
struct PathSym {
  uint32_t dist;
  uint32_t lenKind;
};

inline PathSym MakeSym(uint32_t kind, uint32_t len, uint32_t dist) { return {dist, (kind << 30) | len}; }

constexpr uint32_t kBatchSegments = kTreeBatch / kTreeSegment;

// Candidates stored in increasing position: per position a header
// {position, count}, then count pairs {length, distance}. marks[s] is where
// the records of segment s of the batch begin.
struct PairBuffer {
  MatchPair* data = nullptr;
  size_t size = 0;
  size_t cap = 0;
  size_t marks[kBatchSegments + 1] = {};
  uint32_t marked = 0;

  PairBuffer() = default;
  PairBuffer(const PairBuffer&) = delete;
  PairBuffer& operator=(const PairBuffer&) = delete;
  ~PairBuffer() { std::free(data); }

  bool Reserve(size_t n) {
    if (size + n <= cap) return true;
    size_t c = cap ? cap * 2 : (static_cast<size_t>(1) << 16);
    while (c < size + n) c *= 2;
    void* d = std::realloc(data, c * sizeof(MatchPair));
    if (!d) return false;
    data = static_cast<MatchPair*>(d);
    cap = c;
    return true;
  }
  // Marks every segment starting at or before p (of the batch from b0) as beginning here.
  void MarkUpTo(uint32_t p, uint32_t b0) {
    while (marked <= kBatchSegments && b0 + marked * kTreeSegment <= p) marks[marked++] = size;
  }
  void MarkAll() {
    while (marked <= kBatchSegments) marks[marked++] = size;
  }
};

// What step 1 gives steps 2 and 3 for the batch b0 .. b1 - 1: the candidates
// of the hash tables and those of the tree.
struct Batch {
  uint32_t b0 = 0;
  uint32_t b1 = 0;
  uint32_t runEnd = 0;    // end of the run's bytes in this stretch of the window
  uint32_t chunkEnd = 0;  // positions from b0 to chunkEnd are no match sources
  PairBuffer near;
  PairBuffer trees;
  bool failed = false;
};

// ---- step 1 ----

void FinishWalk(const LzCompressor& lz, Batch& b, const lztree::TreeWalk& t, uint32_t cap) {
  PairBuffer& buf = b.trees;
  buf.MarkUpTo(t.p, b.b0);
  MatchPair* const head = buf.data + buf.size;
  MatchPair* out = head + 1;
  uint32_t n = 0;
  for (uint32_t x = 0; x < t.count; ++x) {
    const uint32_t d = t.pairs[x].dist;
    const uint32_t L = RepLength(lz, b.chunkEnd, SourceOf(lz, t.p, d), t.p, cap);
    if (L >= 2) out[n++] = {L, d};
  }
  *head = {t.p, n};
  buf.size += 1 + n;
}

// Enters every position of the batch into the tables and its tree and stores
// its candidates. Two positions in a row whose trees differ are entered in
// one pass (the walks interleaved: the same as one after the other).
void FindBatch(LzCompressor& lz, Batch& b, uint32_t nice, uint32_t depth) {
  const uint8_t* const w = lz.window;
  uint32_t* const sons = lz.tree.sons;
  const uint32_t chunkEnd = b.chunkEnd;
  const uint32_t windowSize = lz.windowSize;
  b.near.size = b.trees.size = 0;
  b.near.marked = b.trees.marked = 0;
  MatchPair scratchA[kMaxPairs];
  MatchPair scratchB[kMaxPairs];
  lztree::TreeWalk a;
  lztree::TreeWalk t2;
  uint32_t* const tables[3] = {lz.hash.table2, lz.hash.table3, lz.hash.mainTable};
  bool enteredNext = false;
  for (uint32_t p = b.b0; p < b.b1; ++p) {
    const uint32_t avail = b.runEnd - p;
    const uint32_t limit = avail < nice ? avail : nice;
    if (avail >= kFindAhead + 8) {
      // The table entries and tree head of a position a few ahead.
      const uint32_t r = p + kFindAhead;
      lzmf::Prefetch(lz.hash.table2 + lz.Hash2(r));
      lzmf::Prefetch(lz.hash.table3 + lz.Hash3(r));
      lzmf::Prefetch(lz.hash.mainTable + lz.HashMain(r));
      lzmf::Prefetch(lz.tree.heads + lztree::HeadOf(lz, r));
    }
    if (!b.near.Reserve(4) || !b.trees.Reserve(2 * (kMaxPairs + 1))) {
      b.failed = true;
      return;
    }
    const uint32_t e = lz.MakeEntry(p);
    const uint32_t check = lzmf::CheckBits(w[p]);
    const uint32_t h[3] = {lz.Hash2(p), lz.Hash3(p), lz.HashMain(p)};
    MatchPair* const head = b.near.data + b.near.size;
    uint32_t n = 0;
    for (uint32_t x = 0; x < 3; ++x) {
      const uint32_t old = tables[x][h[x]];
      tables[x][h[x]] = e;
      if ((old >> lzmf::kCheckShift) != check) continue;
      const uint32_t q = old & lzmf::kPosMask;
      const uint32_t L = RepLength(lz, chunkEnd, q, p, limit);
      if (L >= 2) head[1 + n++] = {L, DistanceFrom(lz, q, p)};
    }
    if (n > 0) {
      b.near.MarkUpTo(p, b.b0);
      *head = {p, n};
      b.near.size += 1 + n;
    }
    if (enteredNext) {
      enteredNext = false;  // its walk went with the one before
    } else if (p + 1 < b.b1 && avail > nice && lztree::CanEnterTwo(lz, p)) {
      // p + 1 goes into its tree with p (its table entries come next round).
      lztree::StartWalk(lz, a, p, limit, depth, 1, scratchA);
      lztree::StartWalk(lz, t2, p + 1, nice, depth, 1, scratchB);
      while (!a.done && !t2.done) {
        lztree::StepWalk(w, sons, chunkEnd, windowSize, a);
        lztree::StepWalk(w, sons, chunkEnd, windowSize, t2);
      }
      while (!a.done) lztree::StepWalk(w, sons, chunkEnd, windowSize, a);
      while (!t2.done) lztree::StepWalk(w, sons, chunkEnd, windowSize, t2);
      FinishWalk(lz, b, a, limit);
      FinishWalk(lz, b, t2, nice);
      enteredNext = true;
    } else {
      lztree::StartWalk(lz, a, p, limit, depth, 1, scratchA);
      while (!a.done) lztree::StepWalk(w, sons, chunkEnd, windowSize, a);
      FinishWalk(lz, b, a, limit);
    }
  }
  b.near.MarkAll();
  b.trees.MarkAll();
}

// ---- step 2 ----

class SegmentParser {
 public:
  SegmentParser(const LzCompressor& lz, const Batch& batch, SymbolModel& m, TreeParseNode* nodes, uint32_t niceLen)
      : lz_(lz), b_(batch), m_(m), nodes_(nodes), nice_(niceLen) {}

  // Parses positions s0 .. s1 - 1 of the batch, starting from rep and the
  // model m_ holds; the path goes to out.
  void Run(uint32_t seg, uint32_t s0, uint32_t s1, const uint32_t* rep, std::vector<PathSym>& out) {
    for (uint32_t c = 0; c < 2; ++c) {
      const PairBuffer& buf = c ? b_.trees : b_.near;
      at_[c] = buf.marks[seg];
      end_[c] = buf.marks[seg + 1];
    }
    pos_ = s0;
    std::memcpy(rep_, rep, sizeof rep_);
    built_ = false;
    out_ = &out;
    out.clear();
    while (pos_ < s1) ParseWindow(s1);
  }

 private:
  uint32_t Gather(uint32_t p, uint32_t avail);
  void AddPair(uint32_t L, uint32_t d);
  void Emit(uint32_t base, uint32_t to);
  void EmitStep(uint32_t base, const TreeParseNode& n);
  void ParseWindow(uint32_t segEnd);
  uint32_t RepLength(uint32_t q, uint32_t p, uint32_t avail) const { return nza::RepLength(lz_, b_.chunkEnd, q, p, avail); }

  void Reach(uint32_t t) {
    NZA_ASSERT(t < kTreeNodeCount);
    while (reach_ < t) nodes_[++reach_].price = kInfinite;
  }

  void CodeLiteral(uint8_t v) {
    m_.EncodeLiteral(v);
    out_->push_back(MakeSym(kKindLiteral, 1, 0));
  }
  void CodeShortRep(uint8_t v) {
    m_.EncodeShortRep();
    m_.prevByte = v;
    out_->push_back(MakeSym(kKindShortRep, 1, rep_[0]));
  }
  void CodeRep(uint32_t k, uint32_t len, uint8_t last) {
    m_.EncodeRepMatch(k, len - 1u);
    const uint32_t d = rep_[k];
    for (uint32_t x = k; x > 0; --x) rep_[x] = rep_[x - 1];
    rep_[0] = d;
    m_.prevByte = last;
    out_->push_back(MakeSym(kKindRepMatch, len, d));
  }
  void CodeMatch(uint32_t d, uint32_t len, uint8_t last) {
    m_.EncodeMatch(d, len - 1u);
    rep_[3] = rep_[2];
    rep_[2] = rep_[1];
    rep_[1] = rep_[0];
    rep_[0] = d;
    m_.prevByte = last;
    out_->push_back(MakeSym(kKindMatch, len, d));
  }

  const LzCompressor& lz_;
  const Batch& b_;
  SymbolModel& m_;
  TreeParseNode* nodes_;
  uint32_t nice_;
  uint32_t pos_ = 0;
  uint32_t rep_[4] = {};
  std::vector<PathSym>* out_ = nullptr;
  size_t at_[2] = {};   // the next record of the tables and of the tree
  size_t end_[2] = {};  // and the end of the segment's
  uint32_t reach_ = 0;
  uint32_t count_ = 0;
  bool built_ = false;
  uint32_t sinceBuild_ = 0;  // bytes coded since the prices were read
  PriceTables prices_;
  MatchPair pairs_[kMaxPairs];
  uint32_t path_[kTreeNodeCount];
};

// Fills pairs_ with the stored candidates at p, longer and longer, each at
// the nearest distance found for its length; returns their count. A length
// that reached the finder's cap is measured again up to avail.
uint32_t SegmentParser::Gather(uint32_t p, uint32_t avail) {
  count_ = 0;
  for (uint32_t c = 0; c < 2; ++c) {
    const MatchPair* const data = (c ? b_.trees : b_.near).data;
    size_t at = at_[c];
    while (at < end_[c] && data[at].len < p) at += 1 + data[at].dist;
    if (at < end_[c] && data[at].len == p) {
      const uint32_t n = data[at].dist;
      for (uint32_t x = 1; x <= n; ++x) {
        const MatchPair& m = data[at + x];
        uint32_t L = m.len;
        if (L >= nice_) L = RepLength(SourceOf(lz_, p, m.dist), p, avail);
        if (L > avail) L = avail;
        if (L >= 2) AddPair(L, m.dist);
      }
      at += 1 + n;
    }
    at_[c] = at;
  }
  return count_;
}

// Keeps pairs_ the set of pairs that no other pair beats with a length at
// least as long and a distance at most as large, by increasing length (and so
// increasing distance).
void SegmentParser::AddPair(uint32_t L, uint32_t d) {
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

void SegmentParser::EmitStep(uint32_t base, const TreeParseNode& n) {
  const uint8_t* const w = lz_.window + base;
  uint32_t k = n.from;
  switch (n.kind) {
    case kKindLiteral:
      CodeLiteral(w[k]);
      break;
    case kKindShortRep:
      CodeShortRep(w[k]);
      break;
    case kKindRepMatch:
      CodeRep(n.dist, n.len, w[k + n.len - 1]);
      break;
    default:
      CodeMatch(n.dist, n.len, w[k + n.len - 1]);
      break;
  }
  k += n.len;
  if (n.tailLiteral) CodeLiteral(w[k++]);
  if (n.len2 > 0) CodeRep(0, n.len2, w[k + n.len2 - 1]);
}

// Codes the cheapest path from offset 0 to offset to of the window at base.
void SegmentParser::Emit(uint32_t base, uint32_t to) {
  uint32_t steps = 0;
  for (uint32_t k = to; k > 0; k = nodes_[k].from) path_[steps++] = k;
  while (steps > 0) EmitStep(base, nodes_[path_[--steps]]);
  sinceBuild_ += to;
}

void SegmentParser::ParseWindow(uint32_t segEnd) {
  const LzCompressor& lz = lz_;
  SymbolModel& m = m_;
  const uint8_t* const w = lz.window;
  const uint32_t base = pos_;
  TreeParseNode* const nodes = nodes_;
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
  std::memcpy(nodes[0].rep, rep_, sizeof rep_);
  reach_ = 0;

  for (uint32_t i = 0;; ++i) {
    const uint32_t p = base + i;
    if ((i > 0 && reach_ == i) || i >= kTreeParseSpan || p >= segEnd) {
      Emit(base, i);
      return;
    }
    const uint32_t avail = segEnd - p;
    const uint8_t* const cur = w + p;
    const uint32_t count = Gather(p, avail);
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
        CodeRep(repBest, len, cur[len - 1]);
        pos_ += len;
        sinceBuild_ += len;
      } else {
        const uint32_t len = matchLen;
        CodeMatch(pairs_[count - 1].dist, len, cur[len - 1]);
        pos_ += len;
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
    const bool rep0Byte = UsableFrom(lz, b_.chunkEnd, q0, p) && w[q0] == cur[0];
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
    ++pos_;
  }
}


// ---- step 3 ----

// Codes one segment's path from window position p with the true model and
// repeat distances; returns the position after it.
uint32_t CodePath(LzCompressor& lz, const std::vector<PathSym>& path, uint32_t p) {
  SymbolModel& m = *lz.model;
  uint32_t* const rep = lz.rep;
  const uint8_t* const w = lz.window;
  for (const PathSym& s : path) {
    const uint32_t kind = s.lenKind >> 30;
    const uint32_t len = s.lenKind & 0x3FFFFFFF;
    const uint32_t d = s.dist;
    if (kind == kKindLiteral) {
      m.EncodeLiteral(w[p]);
      ++p;
      continue;
    }
    if (kind == kKindShortRep) {
      if (rep[0] == d) {
        m.EncodeShortRep();
        m.prevByte = w[p];
      } else {
        m.EncodeLiteral(w[p]);
      }
      ++p;
      continue;
    }
    uint32_t k = 4;
    if (kind == kKindRepMatch) {
      for (uint32_t x = 0; x < 4; ++x) {
        if (rep[x] == d) {
          k = x;
          break;
        }
      }
    }
    if (k < 4) {
      m.EncodeRepMatch(k, len - 1u);
      for (uint32_t x = k; x > 0; --x) rep[x] = rep[x - 1];
      rep[0] = d;
      m.prevByte = w[p + len - 1];
    } else if (Codable(len, d)) {
      m.EncodeMatch(d, len - 1u);
      rep[3] = rep[2];
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = d;
      m.prevByte = w[p + len - 1];
    } else {
      for (uint32_t x = 0; x < len; ++x) m.EncodeLiteral(w[p + x]);
    }
    p += len;
  }
  return p;
}

// The adaptive state of src copied into dst (tables built, literal table allocated).
void CopyModel(SymbolModel& dst, const SymbolModel& src) {
  std::memcpy(dst.flags, src.flags, sizeof src.flags);
  dst.state = src.state;
  std::memcpy(dst.repIndex, src.repIndex, sizeof src.repIndex);
  std::memcpy(dst.distSlot, src.distSlot, sizeof src.distSlot);
  std::memcpy(dst.dist3Slot, src.dist3Slot, sizeof src.dist3Slot);
  std::memcpy(dst.dist2Slot, src.dist2Slot, sizeof src.dist2Slot);
  std::memcpy(dst.lenSlot, src.lenSlot, sizeof src.lenSlot);
  std::memcpy(dst.literalProbs, src.literalProbs, sizeof(uint32_t) * kLiteralRows * 256);
  dst.prevByte = src.prevByte;
}

// What one parsing thread owns: its model (coding into a buffer nobody
// reads), its parse nodes and its parser.
struct ParseWorker {
  SymbolModel model;
  RangeCoder coder;
  uint8_t rcBuf[4096];
  uint8_t bcBuf[4096];
  TreeParseNode* nodes = nullptr;

  ParseWorker() = default;
  ParseWorker(const ParseWorker&) = delete;
  ParseWorker& operator=(const ParseWorker&) = delete;
  ~ParseWorker() { std::free(nodes); }

  bool Init() {
    nodes = static_cast<TreeParseNode*>(std::calloc(kTreeNodeCount, sizeof(TreeParseNode)));
    if (!nodes || model.InitTables() != 0) return false;
    coder.Init(nullptr, rcBuf, bcBuf, sizeof rcBuf, 1);
    model.coder = &coder;
    return true;
  }
};

// Runs job(k) for k = 0 .. n - 1, job(0) on the calling thread.
template <typename Job>
void RunOn(uint32_t n, const Job& job) {
  std::vector<std::thread> others;
  others.reserve(n > 0 ? n - 1 : 0);
  for (uint32_t k = 1; k < n; ++k) others.emplace_back([&job, k] { job(k); });
  job(0);
  for (std::thread& t : others) t.join();
}

}  // namespace

// The storage of the batches, kept from run to run (it only grows) and freed
// with the compressor's other storage.
struct TreeBatchState {
  Batch batches[2];  // the one parsed and the one found meanwhile
  std::vector<std::vector<PathSym>> paths;
  std::vector<std::unique_ptr<ParseWorker>> workers;

  // Room for batches of up to segments segments, parsed by
  // parsers threads; false when memory runs out.
  bool Fit(uint32_t segments, uint32_t parsers) {
    if (paths.size() < segments) paths.resize(segments);
    while (workers.size() < parsers) {
      std::unique_ptr<ParseWorker> wk(new (std::nothrow) ParseWorker);
      if (!wk || !wk->Init()) return false;
      workers.push_back(std::move(wk));
    }
    return true;
  }
};

void FreeTreeBatchState(TreeBatchState* state) { delete state; }

void LzCompressor::LzEncodeTree(const uint8_t* data, uint32_t size, uint32_t niceLen, uint32_t depth) {
  // Matches taken at once must be long enough to be coded at any distance.
  if (niceLen < 8) niceLen = 8;
  if (niceLen > kTreeMaxNice) niceLen = kTreeMaxNice;
  // A walk reports at most one pair per node it visits.
  if (depth > kTreeMaxNice) depth = kTreeMaxNice;
  const uint32_t batchMax = size < kTreeBatch ? (size > 0 ? size : 1) : kTreeBatch;
  const uint32_t segmentsMax = (batchMax + kTreeSegment - 1) / kTreeSegment;
  // One thread finds the next batch while the others parse this one (and
  // it joins them when it is done).
  const uint32_t wanted = threads < 1 ? 1 : threads;
  const uint32_t jobs = wanted < segmentsMax + 1 ? wanted : segmentsMax + 1;

  if (!tree.batchState) tree.batchState = new (std::nothrow) TreeBatchState;
  TreeBatchState* const st = tree.batchState;
  if (!st || !st->Fit(segmentsMax, jobs)) {
    model->coder->failed = true;
    return;
  }
  std::vector<std::vector<PathSym>>& paths = st->paths;
  std::vector<std::unique_ptr<ParseWorker>>& workers = st->workers;
  Batch* cur = &st->batches[0];
  Batch* nxt = &st->batches[1];

  uint32_t done = 0;
  while (done < size) {
    uint32_t n = size - done;
    if (n > windowSize - pos) n = windowSize - pos;
    const uint32_t partStart = pos;
    const uint32_t partEnd = pos + n;
    const uint8_t* const src = data + done - partStart;  // src[x] is the byte for window position x
    uint32_t copied = pos;
    auto endOf = [&](uint32_t from) { return partEnd - from > batchMax ? from + batchMax : partEnd; };
    // Sets up the batch from `from` and copies in the bytes its walks
    // compare; the positions up to the end of the batch after it (and the
    // bytes a walk compares past that) are no match sources, as they are
    // copied in while this batch is parsed.
    auto prepare = [&](Batch& b, uint32_t from) {
      b.b0 = from;
      b.b1 = endOf(from);
      b.runEnd = partEnd;
      const uint32_t after = b.b1 < partEnd ? endOf(b.b1) : partEnd;
      b.chunkEnd = partEnd - after > kTreeMaxNice ? after + kTreeMaxNice : partEnd;
      const uint32_t want = partEnd - b.b1 > kTreeMaxNice ? b.b1 + kTreeMaxNice : partEnd;
      if (want > copied) {
        std::memcpy(window + copied, src + copied, want - copied);
        copied = want;
      }
      b.failed = false;
    };
    prepare(*cur, pos);
    FindBatch(*this, *cur, niceLen, depth);
    for (;;) {
      if (cur->failed) {
        model->coder->failed = true;
        return;
      }
      const bool more = cur->b1 < partEnd;
      if (more) prepare(*nxt, cur->b1);
      const uint32_t b0 = cur->b0;
      const uint32_t b1 = cur->b1;
      const uint32_t segments = (b1 - b0 + kTreeSegment - 1) / kTreeSegment;
      std::atomic<uint32_t> next{0};
      uint32_t rep0[4];
      std::memcpy(rep0, rep, sizeof rep0);
      const Batch& parsed = *cur;
      RunOn(jobs, [&](uint32_t k) {
        if (k == 0 && more) FindBatch(*this, *nxt, niceLen, depth);
        ParseWorker& wk = *workers[k];
        SegmentParser parser(*this, parsed, wk.model, wk.nodes, niceLen);
        for (;;) {
          const uint32_t s = next.fetch_add(1);
          if (s >= segments) break;
          const uint32_t s0 = b0 + s * kTreeSegment;
          const uint32_t s1 = b1 - s0 > kTreeSegment ? s0 + kTreeSegment : b1;
          CopyModel(wk.model, *model);
          if (s > 0) wk.model.prevByte = window[s0 - 1];
          parser.Run(s, s0, s1, rep0, paths[s]);
        }
      });
      uint32_t p = b0;
      for (uint32_t s = 0; s < segments; ++s) p = CodePath(*this, paths[s], p);
      NZA_ASSERT(p == b1);
      pos = b1;
      if (!more) break;
      std::swap(cur, nxt);
    }
    chunkEnd = copied;
    if (pos >= windowSize) pos = 0;
    done += n;
  }
  model->EncodeEndMarker();
}

}  // namespace nza
