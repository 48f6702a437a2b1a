// Binary-tree match finder of the strongest level. Every window position is a
// node with two links; the positions whose first 4 bytes hash alike form one
// tree, newest at the root, ordered by their bytes. Entering a position walks
// its tree from the root, re-hangs the nodes it passes below the new root and
// reports, for every length it reaches first, that node's distance: since the
// walk meets nodes from the nearest to the farthest, each reported length
// comes with the nearest distance the walk saw for it.
//
// Links name window positions. A link is followed only while the distance
// grows from node to node (a node whose distance shrinks was entered again in
// a later pass over the window) and while the position is usable (outside the
// bytes copied ahead of pos). Bytes entered without coding (stored and delta
// blocks) can change a node's bytes behind the tree's back: the tree then only
// finds worse matches, and every reported length is measured again on the
// window as it is before it is used.
// Format: not part of it; finds the copies of doc/format.md, section 10.
#pragma once

#include <cstdint>

#include "common/assertions.h"
#include "lz/lz_compressor.h"
#include "lz/match_finder.h"

namespace nza {

struct MatchPair {
  uint32_t len;
  uint32_t dist;
};

namespace lztree {

constexpr uint32_t kHashMul4 = 0x9E3779B1u;

inline uint32_t HeadOf(const LzCompressor& m, uint32_t p) {
  return (LoadLE32(m.window + p) * kHashMul4) >> (32 - static_cast<uint32_t>(m.tree.bits));
}

// Whether positions p and p + 1 may be entered in one pass (EnterTwo): they
// go to different trees, and the second tree's head is not p itself (a walk
// from p + 1 would otherwise start at the node the first walk is building).
inline bool CanEnterTwo(const LzCompressor& m, uint32_t p) {
  const uint32_t h1 = HeadOf(m, p + 1);
  return HeadOf(m, p) != h1 && m.tree.heads[h1] != p;
}

// One walk down a tree, as a state that advances one node at a time, so that
// two walks over different trees can be interleaved: the nodes of one tree
// are linked only among themselves, so the two walks read and write disjoint
// links and give exactly what they give one after the other, while the memory
// reads of both are under way at once.
struct TreeWalk {
  const uint8_t* cur;
  uint32_t p;
  uint32_t* ptrLeft;   // where the next smaller node hangs
  uint32_t* ptrRight;  // where the next larger node hangs
  uint32_t node;
  uint32_t lenLimit;
  uint32_t lenLeft;
  uint32_t lenRight;
  uint32_t dPrev;
  uint32_t depth;
  uint32_t best;
  uint32_t count;
  MatchPair* pairs;
  bool done;
};

// Enters window position p (the position being coded, or the one after it)
// at the root of its tree. lenLimit (at least 1) is how many bytes from p may
// be compared (all of them present in the window). With pairs, the walk
// writes every length above minLen that it reaches first, with its distance,
// in increasing order. depth bounds the nodes visited.
inline void StartWalk(LzCompressor& m, TreeWalk& t, uint32_t p, uint32_t lenLimit, uint32_t depth, uint32_t minLen,
                      MatchPair* pairs) {
  uint32_t* const head = m.tree.heads + HeadOf(m, p);
  t.cur = m.window + p;
  t.p = p;
  t.node = *head;
  *head = p;
  t.ptrLeft = m.tree.sons + 2 * static_cast<size_t>(p);
  t.ptrRight = t.ptrLeft + 1;
  t.lenLimit = lenLimit;
  t.lenLeft = 0;
  t.lenRight = 0;
  t.dPrev = 0;
  t.depth = depth;
  t.best = minLen;
  t.count = 0;
  t.pairs = pairs;
  t.done = false;
}

// Visits the walk's next node. chunkEnd and windowSize as in LzCompressor; a node
// is usable from t.p under the same rule as IsUsable from pos.
inline void StepWalk(const uint8_t* w, uint32_t* sons, uint32_t chunkEnd, uint32_t windowSize, TreeWalk& t) {
  const uint32_t node = t.node;
  const uint32_t p = t.p;
  if (node == kTreeNone || t.depth == 0 || !((node < p || node > chunkEnd) && node < windowSize)) {
    *t.ptrLeft = kTreeNone;
    *t.ptrRight = kTreeNone;
    t.done = true;
    return;
  }
  const uint32_t d = node < p ? p - node : p - node + windowSize;
  if (d <= t.dPrev) {
    *t.ptrLeft = kTreeNone;
    *t.ptrRight = kTreeNone;
    t.done = true;
    return;
  }
  t.dPrev = d;
  --t.depth;
  const uint32_t toEnd = windowSize - node;
  const uint32_t limit = t.lenLimit < toEnd ? t.lenLimit : toEnd;
  uint32_t len = t.lenLeft < t.lenRight ? t.lenLeft : t.lenRight;
  if (len > limit) len = limit;
  const uint8_t* const nb = w + node;
  len = lzmf::CommonLength(nb, t.cur, len, limit);
  uint32_t* const pair = sons + 2 * static_cast<size_t>(node);
  if (t.pairs && len > t.best) {
    t.best = len;
    t.pairs[t.count++] = {len, d};
  }
  if (len >= limit) {
    // No byte left to order the two by: the new root takes the node's place.
    *t.ptrLeft = pair[0];
    *t.ptrRight = pair[1];
    t.done = true;
    return;
  }
  if (nb[len] < t.cur[len]) {
    *t.ptrLeft = node;
    t.ptrLeft = pair + 1;
    t.node = *t.ptrLeft;
    t.lenLeft = len;
  } else {
    *t.ptrRight = node;
    t.ptrRight = pair;
    t.node = *t.ptrRight;
    t.lenRight = len;
  }
}

// Enters pos into its tree (arguments as StartWalk); returns how many pairs
// were written.
inline uint32_t Enter(LzCompressor& m, uint32_t lenLimit, uint32_t depth, uint32_t minLen, MatchPair* pairs) {
  TreeWalk t;
  StartWalk(m, t, m.pos, lenLimit, depth, minLen, pairs);
  const uint8_t* const w = m.window;
  uint32_t* const sons = m.tree.sons;
  const uint32_t chunkEnd = m.chunkEnd;
  const uint32_t windowSize = m.windowSize;
  while (!t.done) StepWalk(w, sons, chunkEnd, windowSize, t);
  return t.count;
}

// Enters pos and pos + 1, whose 4-byte hashes differ, each into its own tree,
// the two walks interleaved; pos + 1 is entered as if pos were already coded.
inline void EnterTwo(LzCompressor& m, TreeWalk& a, TreeWalk& b) {
  NZA_ASSERT(a.p + 1 == b.p);
  const uint8_t* const w = m.window;
  uint32_t* const sons = m.tree.sons;
  const uint32_t chunkEnd = m.chunkEnd;
  const uint32_t windowSize = m.windowSize;
  while (!a.done && !b.done) {
    StepWalk(w, sons, chunkEnd, windowSize, a);
    StepWalk(w, sons, chunkEnd, windowSize, b);
  }
  while (!a.done) StepWalk(w, sons, chunkEnd, windowSize, a);
  while (!b.done) StepWalk(w, sons, chunkEnd, windowSize, b);
}

}  // namespace lztree

}  // namespace nza
