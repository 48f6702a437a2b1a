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

// Enters pos into its tree. lenLimit (at least 1) is how many bytes from pos
// may be compared (all of them present in the window). With pairs, writes
// every length above minLen that the walk reaches first, with its distance,
// in increasing order, and returns how many. depth bounds the nodes visited.
inline uint32_t Enter(LzCompressor& m, uint32_t lenLimit, uint32_t depth, uint32_t minLen, MatchPair* pairs) {
  const uint8_t* const w = m.window;
  const uint32_t p = m.pos;
  const uint8_t* const cur = w + p;
  uint32_t* const sons = m.tree.sons;
  uint32_t* const head = m.tree.heads + HeadOf(m, p);
  uint32_t node = *head;
  *head = p;
  uint32_t* ptrLeft = sons + 2 * static_cast<size_t>(p);  // where the next smaller node hangs
  uint32_t* ptrRight = ptrLeft + 1;                        // where the next larger node hangs
  uint32_t lenLeft = 0;
  uint32_t lenRight = 0;
  uint32_t dPrev = 0;
  uint32_t count = 0;
  uint32_t best = minLen;
  for (;;) {
    if (node == kTreeNone || depth == 0 || !m.IsUsable(node)) break;
    const uint32_t d = m.Distance(node);
    if (d <= dPrev) break;
    dPrev = d;
    --depth;
    const uint32_t toEnd = m.windowSize - node;
    const uint32_t limit = lenLimit < toEnd ? lenLimit : toEnd;
    uint32_t len = lenLeft < lenRight ? lenLeft : lenRight;
    if (len > limit) len = limit;
    const uint8_t* const nb = w + node;
    len = lzmf::CommonLength(nb, cur, len, limit);
    uint32_t* const pair = sons + 2 * static_cast<size_t>(node);
    if (pairs && len > best) {
      best = len;
      pairs[count++] = {len, d};
    }
    if (len >= limit) {
      // No byte left to order the two by: the new root takes the node's place.
      *ptrLeft = pair[0];
      *ptrRight = pair[1];
      return count;
    }
    if (nb[len] < cur[len]) {
      *ptrLeft = node;
      ptrLeft = pair + 1;
      node = *ptrLeft;
      lenLeft = len;
    } else {
      *ptrRight = node;
      ptrRight = pair;
      node = *ptrRight;
      lenRight = len;
    }
  }
  *ptrLeft = kTreeNone;
  *ptrRight = kTreeNone;
  return count;
}

}  // namespace lztree

}  // namespace nza
