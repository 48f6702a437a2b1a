// Match finder: hashes, the positions each way of entering visits, the
// same-bucket rule, and the rules applied to remembered positions.
#include "lz/match_finder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

// A compressor-side model with the given window bytes at position 0.
struct Finder {
  MemoryStreams io;
  LzSide side;
  LzCompressor& lz = side.lz;

  Finder(const Bytes& bytes, uint32_t dictSize = 0x10000, int32_t ways = 1) {
    side.Start(io, 1, dictSize, ways);
    std::copy(bytes.begin(), bytes.end(), lz.window);
    lz.chunkEnd = static_cast<uint32_t>(bytes.size());
  }

  std::set<uint32_t> NamedBy(const uint32_t* table, size_t entries) const {
    std::set<uint32_t> named;
    for (size_t k = 0; k < entries; ++k) {
      if (table[k] != 0) named.insert(table[k] & lzmf::kPosMask);
    }
    return named;
  }
};

TEST(MatchFinder, HashesReadTheDefinedBytes) {
  Finder f({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
  EXPECT_EQ(f.lz.Hash2(0), 0x0201u);
  EXPECT_EQ(f.lz.Hash3(0), (((0x01u << 3) ^ 0x02u) << 5) ^ 0x03u);
  const uint32_t x = 0x04030201u ^ (0x0605u << 13);
  EXPECT_EQ(f.lz.HashMain(0), (x * 0x9E3779B1u) >> (32 - f.lz.hash.bits));
  EXPECT_EQ(f.lz.MakeEntry(2), 2u | (((0x03u >> 1) & 7) << 29));
  // Every 3-byte hash stays below 65536.
  Finder g({0xFF, 0xFF, 0xFF});
  EXPECT_LT(g.lz.Hash3(0), 65536u);
}

struct RunCase {
  uint32_t n;
  std::vector<uint32_t> sparse;  // entered positions before the dense tail
  uint32_t denseFrom;
};

class EnteredPositions : public ::testing::TestWithParam<RunCase> {};

std::set<uint32_t> Expected(const RunCase& c) {
  std::set<uint32_t> s(c.sparse.begin(), c.sparse.end());
  for (uint32_t p = c.denseFrom; p < c.n; ++p) s.insert(p);
  return s;
}

TEST_P(EnteredPositions, InsertRunEntersAllThreeTables) {
  const RunCase& c = GetParam();
  Finder f(UniquePairs(c.n + 8, 11));
  f.lz.pos = 0;
  f.lz.InsertRun(c.n, f.lz.HashMain(0), f.lz.Hash3(0));
  EXPECT_EQ(f.lz.pos, c.n);
  // With no 2-byte string repeated, the 2-byte table keeps one entry per entered position.
  EXPECT_EQ(f.NamedBy(f.lz.hash.table2, 65536), Expected(c));
}

TEST_P(EnteredPositions, InsertRunSlot0WritesOnlySlot0OfTheMainTable) {
  const RunCase& c = GetParam();
  Finder f(UniquePairs(c.n + 8, 12), 0x10000, 2);
  f.lz.pos = 0;
  f.lz.InsertRunSlot0(c.n, f.lz.HashMain(0));
  EXPECT_EQ(f.lz.pos, c.n);
  EXPECT_TRUE(f.NamedBy(f.lz.hash.table2, 65536).empty());
  EXPECT_TRUE(f.NamedBy(f.lz.hash.table3, 65536).empty());
  const size_t buckets = size_t{1} << f.lz.hash.bits;
  std::set<uint32_t> named;
  for (size_t b = 0; b < buckets; ++b) {
    EXPECT_EQ(f.lz.hash.mainTable[b * 2 + 1], 0u);
    if (f.lz.hash.mainTable[b * 2] != 0) named.insert(f.lz.hash.mainTable[b * 2] & lzmf::kPosMask);
  }
  // Every expected position was written; a bucket shared by two of them shows the later one.
  const std::set<uint32_t> want = Expected(c);
  for (uint32_t p : named) EXPECT_TRUE(want.count(p)) << p;
  for (uint32_t p : want) {
    const uint32_t e = f.lz.hash.mainTable[size_t{f.lz.HashMain(p)} * 2];
    EXPECT_EQ(e >> 29, (f.lz.window[e & lzmf::kPosMask] >> 1) & 7u);
    EXPECT_TRUE(want.count(e & lzmf::kPosMask) && (e & lzmf::kPosMask) >= p) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, EnteredPositions,
                         ::testing::Values(RunCase{300, {0, 1, 6, 11, 16, 21, 26, 31, 36, 41}, 46},  // 264 positions
                                           RunCase{257, {}, 0}, RunCase{258, {0, 1}, 6}, RunCase{1, {}, 0},
                                           RunCase{2, {}, 0}));

TEST(MatchFinder, InsertRunOf300Enters264Positions) {
  RunCase c{300, {0, 1, 6, 11, 16, 21, 26, 31, 36, 41}, 46};
  EXPECT_EQ(Expected(c).size(), 264u);
}

TEST(MatchFinder, InsertRunStoredUsesAndUpdatesStoredHashes) {
  Finder f(UniquePairs(400, 13));
  f.lz.pos = 10;
  f.lz.PrepareHashes();
  const uint32_t stored2 = f.lz.hash.cur2;
  f.lz.InsertRunStored(300);
  EXPECT_EQ(f.lz.pos, 310u);
  EXPECT_EQ(f.lz.hash.curMain, f.lz.HashMain(309));
  EXPECT_EQ(f.lz.hash.cur3, f.lz.Hash3(309));
  EXPECT_EQ(f.lz.hash.cur2, stored2);
  EXPECT_EQ(f.lz.hash.table2[stored2], f.lz.MakeEntry(10));

  // InsertOne enters pos with the stored hashes and shifts the bucket.
  Finder g(UniquePairs(64, 14), 0x10000, 2);
  g.lz.pos = 5;
  g.lz.PrepareHashes();
  const uint32_t bucket = g.lz.hash.curMain;
  g.lz.hash.mainTable[bucket * 2] = 0x1234;
  g.lz.InsertOne();
  EXPECT_EQ(g.lz.pos, 6u);
  EXPECT_EQ(g.lz.hash.mainTable[bucket * 2], g.lz.MakeEntry(5));
  EXPECT_EQ(g.lz.hash.mainTable[bucket * 2 + 1], 0x1234u);
  EXPECT_EQ(g.lz.hash.table3[g.lz.Hash3(5)], g.lz.MakeEntry(5));
}

TEST(MatchFinder, SameBucketInARowReplacesSlot0AndKeepsOlderSlots) {
  Bytes d = UniquePairs(300, 15);
  for (uint32_t p = 100; p < 120; ++p) d[p] = 'a';
  for (uint32_t p = 200; p < 220; ++p) d[p] = 'a';
  Finder f(d, 0x10000, 2);
  f.lz.pos = 0;
  f.lz.InsertRun(250, f.lz.HashMain(0), f.lz.Hash3(0));
  const uint32_t* bucket = f.lz.hash.mainTable + size_t{f.lz.HashMain(100)} * 2;
  // 100..114 share one bucket: 100 pushed in, 101..114 replaced slot 0; then
  // 200 pushed 114 to slot 1 and 201..214 replaced slot 0 again.
  EXPECT_EQ(bucket[0], f.lz.MakeEntry(214));
  EXPECT_EQ(bucket[1], f.lz.MakeEntry(114));
}

TEST(MatchFinder, RememberedPositionRules) {
  Finder f(Bytes(16, 0), 0x8000);
  LzCompressor& lz = f.lz;
  ASSERT_EQ(lz.windowSize, 0x8000u);
  lz.pos = 1000;
  lz.chunkEnd = 1500;
  struct Case {
    uint32_t q;
    bool usable;
    uint32_t distance;
  };
  for (const Case& c : {Case{999, true, 1}, Case{0, true, 1000}, Case{1000, false, 0}, Case{1200, false, 0},
                        Case{1500, false, 0}, Case{1501, true, 1000 - 1501 + 0x8000}, Case{0x7FFF, true, 1001},
                        Case{0x8000, false, 0}}) {
    EXPECT_EQ(lz.IsUsable(c.q), c.usable) << c.q;
    if (c.usable) {
      EXPECT_EQ(lz.Distance(c.q), c.distance) << c.q;
    }
  }
  // Repeat distances: 0 names pos itself, and windowSize when pos is 0; a
  // distance equal to pos names windowSize. Neither is usable.
  EXPECT_EQ(lzmf::RepPosition(lz, 0), 1000u);
  EXPECT_EQ(lzmf::RepPosition(lz, 1000), 0x8000u);
  EXPECT_EQ(lzmf::RepPosition(lz, 999), 1u);
  EXPECT_EQ(lzmf::RepPosition(lz, 1001), 0x7FFFu);
  EXPECT_FALSE(lz.IsUsable(lzmf::RepPosition(lz, 0)));
  EXPECT_FALSE(lz.IsUsable(lzmf::RepPosition(lz, 1000)));
  lz.pos = 0;
  lz.chunkEnd = 10;
  EXPECT_EQ(lzmf::RepPosition(lz, 0), 0x8000u);
  EXPECT_FALSE(lz.IsUsable(lzmf::RepPosition(lz, 0)));
  // A source 3 bytes before the window end runs at most 3 bytes.
  EXPECT_EQ(lz.MaxLength(0x8000 - 3, 8192), 3u);
  EXPECT_EQ(lz.MaxLength(5, 77), 77u);
}

TEST(MatchFinder, MatchLengthIsTheExactCommonLengthCappedAtMl) {
  Bytes d(200);
  for (size_t k = 0; k < 100; ++k) d[k] = d[100 + k] = static_cast<uint8_t>(k * 7 + 1);
  Finder f(d, 0x8000);
  f.lz.pos = 100;
  for (uint32_t diff = 4; diff < 60; ++diff) {
    f.lz.window[100 + diff] ^= 0x40;
    for (uint32_t ml : {4u, 5u, 7u, 8u, 9u, 16u, 33u, 64u}) {
      for (uint32_t k : {2u, 4u}) {
        EXPECT_EQ(f.lz.MatchLength(0, k, ml), std::min(diff, ml)) << diff << " " << ml << " " << k;
      }
    }
    f.lz.window[100 + diff] ^= 0x40;
  }
}

}  // namespace
}  // namespace nza::lztest
