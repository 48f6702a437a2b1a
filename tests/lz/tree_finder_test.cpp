// Binary-tree match finder: entering two positions in one interleaved pass
// leaves the same trees and reports the same pairs as entering them one after
// the other, also over nodes of an earlier pass and over bytes changed behind
// the tree's back.
#include "lz/tree_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

constexpr uint32_t kWindow = 0x8000;
constexpr uint32_t kLimit = 64;
constexpr uint32_t kDepth = 48;

struct TreeSide {
  MemoryStreams io;
  LzSide side;
  LzCompressor& lz = side.lz;
  std::vector<std::vector<MatchPair>> pairs;  // per entered position, in order of entering

  TreeSide() {
    EXPECT_EQ(side.Start(io, 1, kWindow, 1, 0x40000, true), 0);
    EXPECT_NE(lz.tree.sons, nullptr);
  }

  void Record(const MatchPair* got, uint32_t n) { pairs.emplace_back(got, got + n); }

  // Enters positions from .. to - 1 one at a time.
  void EnterEach(uint32_t from, uint32_t to) {
    MatchPair got[kDepth + 1];
    for (uint32_t p = from; p < to; ++p) {
      lz.pos = p;
      Record(got, lztree::Enter(lz, kLimit, kDepth, 1, got));
    }
  }

  // Enters them two at a time wherever the parser's rule allows it.
  void EnterByTwo(uint32_t from, uint32_t to) {
    MatchPair a[kDepth + 1];
    MatchPair b[kDepth + 1];
    uint32_t p = from;
    while (p < to) {
      lz.pos = p;
      if (p + 1 < to && lztree::CanEnterTwo(lz, p)) {
        lztree::TreeWalk wa;
        lztree::TreeWalk wb;
        lztree::StartWalk(lz, wa, p, kLimit, kDepth, 1, a);
        lztree::StartWalk(lz, wb, p + 1, kLimit, kDepth, 1, b);
        lztree::EnterTwo(lz, wa, wb);
        Record(a, wa.count);
        Record(b, wb.count);
        p += 2;
      } else {
        Record(a, lztree::Enter(lz, kLimit, kDepth, 1, a));
        p += 1;
      }
    }
  }
};

// Every link of the entered positions and every head.
void ExpectSameTrees(const TreeSide& x, const TreeSide& y, uint32_t entered, const std::string& what) {
  const size_t heads = static_cast<size_t>(1) << x.lz.tree.bits;
  EXPECT_EQ(0, std::memcmp(x.lz.tree.heads, y.lz.tree.heads, heads * 4)) << what;
  EXPECT_EQ(0, std::memcmp(x.lz.tree.sons, y.lz.tree.sons, static_cast<size_t>(entered) * 8)) << what;
  ASSERT_EQ(x.pairs.size(), y.pairs.size()) << what;
  for (size_t k = 0; k < x.pairs.size(); ++k) {
    ASSERT_EQ(x.pairs[k].size(), y.pairs[k].size()) << what << " position " << k;
    for (size_t j = 0; j < x.pairs[k].size(); ++j) {
      EXPECT_EQ(x.pairs[k][j].len, y.pairs[k][j].len) << what << " position " << k;
      EXPECT_EQ(x.pairs[k][j].dist, y.pairs[k][j].dist) << what << " position " << k;
    }
  }
}

// Runs of one byte of many lengths, each ended by another byte: inside a run
// a position and the next hash alike (the same four bytes) while their
// matches differ in length, which is where two walks must not share a tree.
Bytes RunsOfManyLengths(size_t n, uint32_t seed) {
  Bytes out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const size_t run = 4 + (x >> 16) % 60;
    out.insert(out.end(), run, 'a');
    out.push_back(static_cast<uint8_t>('b' + (x >> 8) % 3));
  }
  out.resize(n);
  return out;
}

// The bytes of a first pass, one byte later: in a second pass over them the
// tree of position p + 1 was last entered at p, so its head names p.
Bytes ShiftedByOne(const Bytes& first, size_t n) {
  Bytes out(n, 0x42);
  std::copy(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n - 1), out.begin() + 1);
  return out;
}

struct Case {
  const char* name;
  Bytes first;   // bytes of the first pass over the whole window
  Bytes second;  // bytes of a second pass from position 0 (may be empty)
  bool overwrite;  // bytes in the middle changed without entering them, between the passes
};

TEST(TreeFinder, TwoPositionsInOnePassEnterAsOneAfterTheOther) {
  const Case cases[] = {
      {"random", RandomBytes(kWindow, 1), {}, false},
      {"mixed", MixedData(kWindow, 2), {}, false},
      {"period 3", Periodic(kWindow, {1, 2, 3}), {}, false},
      {"zeros", Bytes(kWindow, 0), {}, false},
      {"runs of many lengths", RunsOfManyLengths(kWindow, 6), {}, false},
      {"second pass over mixed", MixedData(kWindow, 3), MixedData(kWindow / 2, 4), false},
      {"second pass over the same bytes one later", RandomBytes(kWindow, 7),
       ShiftedByOne(RandomBytes(kWindow, 7), kWindow / 2), false},
      {"second pass after overwritten bytes", MixedData(kWindow, 5), MixedData(kWindow / 2, 5), true},
  };
  for (const Case& c : cases) {
    TreeSide one;
    TreeSide two;
    // The last kLimit positions of a pass are left out: every walk compares full limits.
    const uint32_t end1 = kWindow - kLimit;
    for (TreeSide* s : {&one, &two}) {
      std::copy(c.first.begin(), c.first.end(), s->lz.window);
      s->lz.chunkEnd = kWindow - 1;
    }
    one.EnterEach(0, end1);
    two.EnterByTwo(0, end1);
    ExpectSameTrees(one, two, end1, std::string(c.name) + ", first pass");
    if (c.second.empty()) continue;
    const uint32_t n = static_cast<uint32_t>(c.second.size());
    for (TreeSide* s : {&one, &two}) {
      if (c.overwrite) std::fill(s->lz.window + kWindow / 2 + 1000, s->lz.window + kWindow / 2 + 3000, 0x55);
      std::copy(c.second.begin(), c.second.end(), s->lz.window);
      s->lz.chunkEnd = n;
    }
    one.EnterEach(0, n - kLimit);
    two.EnterByTwo(0, n - kLimit);
    ExpectSameTrees(one, two, end1, std::string(c.name) + ", second pass");
  }
}

}  // namespace
}  // namespace nza::lztest
