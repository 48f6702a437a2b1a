// Optimal parser: the candidates a node collects, the segment cuts, the
// countdown and jump after a long candidate, and the prices.
#include <gtest/gtest.h>

#include <vector>

#include "lz/match_finder.h"
#include "lz/prices.h"
#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

struct Cand {
  uint32_t kind;  // CandidateSource code: 0..3 repeat index, 4 short repeat, 4 + d a match at distance d
  uint32_t length;
  bool operator==(const Cand&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cand& c) { return os << "{" << c.kind << "," << c.length << "}"; }

// A compressor model whose window holds data, with every position before at
// entered one by one (densely), standing at node 0 of a chunk starting at at.
struct Node0 {
  MemoryStreams io;
  LzSide side;
  LzCompressor& lz = side.lz;

  Node0(const Bytes& data, uint32_t at, int32_t ways = 1) {
    side.Start(io, 1, 0x10000, ways);
    std::copy(data.begin(), data.end(), lz.window);
    for (lz.pos = 0; lz.pos < at;) {
      lz.PrepareHashes();
      lz.InsertOne();
    }
    lz.chunkEnd = static_cast<uint32_t>(data.size());
    lz.optimal.candidateCount = 0;
    for (uint32_t& r : lz.optimal.nodes[0].rep) r = 0;
  }

  std::vector<Cand> Collect(uint32_t need = 1) {
    lz.CollectCandidates(0, need);
    std::vector<Cand> out;
    const ParseNode& n = lz.optimal.nodes[0];
    for (uint32_t k = 0; k < n.candCount; ++k) out.push_back({lz.optimal.candidates[n.firstCand + k].source.Code(), lz.optimal.candidates[n.firstCand + k].length});
    return out;
  }
};

// Copies len bytes from distance d to at, and makes the byte after differ.
void Plant(Bytes& data, uint32_t at, uint32_t d, uint32_t len) {
  for (uint32_t k = 0; k < len; ++k) data[at + k] = data[at - d + k];
  if (data[at + len] == data[at - d + len]) data[at + len] ^= 0x55;
}

struct LimitCase {
  uint32_t d;
  uint32_t len;
  std::vector<Cand> want;
};

class ShortMatchLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ShortMatchLimits, TwoAndThreeByteMatchesStopBelowTheirLimits) {
  const LimitCase& c = GetParam();
  Bytes data = UniquePairs(6000, 21);
  const uint32_t at = 4000;
  Plant(data, at, c.d, c.len);
  Node0 n(data, at);
  EXPECT_EQ(n.Collect(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Distances, ShortMatchLimits,
                         ::testing::Values(LimitCase{62, 2, {{62 + 4, 2}}}, LimitCase{63, 2, {}},
                                           LimitCase{2046, 3, {{2046 + 4, 3}}}, LimitCase{2047, 3, {}},
                                           LimitCase{3000, 4, {{3004, 4}}}, LimitCase{5, 5, {{9, 5}}}));

TEST(CollectCandidates, RepeatsComeFromTheNodeAndOnlyLongerOnesAreKept) {
  Bytes data = UniquePairs(3000, 22);
  const uint32_t at = 2000;
  Plant(data, at, 700, 12);  // reachable through the main table and as a repeat
  {
    Node0 n(data, at);
    EXPECT_EQ(n.Collect(), (std::vector<Cand>{{704, 12}}));
  }
  {
    // The node's own repeat distances count, whatever the model's are; a
    // second copy of the same distance adds nothing, and the main-table
    // match of the same length is not longer. The short repeat joins.
    Node0 n(data, at);
    n.lz.optimal.nodes[0].rep[0] = 9;
    n.lz.optimal.nodes[0].rep[1] = 700;
    n.lz.optimal.nodes[0].rep[2] = 700;
    n.lz.window[at - 9] = n.lz.window[at];
    EXPECT_EQ(n.Collect(), (std::vector<Cand>{{1, 12}, {4, 1}}));
  }
  {
    // During a countdown only candidates longer than need are added.
    Node0 n(data, at);
    EXPECT_EQ(n.Collect(11), (std::vector<Cand>{{704, 12}}));
    Node0 m(data, at);
    EXPECT_EQ(m.Collect(12), (std::vector<Cand>{}));
    Node0 z(data, at);
    EXPECT_EQ(z.Collect(0), (std::vector<Cand>{{704, 12}}));
  }
}

struct WalkCase {
  // Distance and match length, newest first; distance 0 stands for an entry
  // naming a position inside the chunk.
  std::vector<std::pair<uint32_t, uint32_t>> slots;
  std::vector<Cand> want;
};

class BucketWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(BucketWalk, AnOlderSlotWithASmallerDistanceEndsTheWalk) {
  const WalkCase& c = GetParam();
  Bytes data = UniquePairs(1200, 23);
  const uint32_t at = 1000;
  for (const auto& [d, len] : c.slots) {
    if (d == 0) continue;
    for (uint32_t k = 0; k < len; ++k) data[at - d + k] = data[at + k];
    data[at - d + len] = data[at + len] ^ 1;
  }
  MemoryStreams io;
  LzSide side;
  side.Start(io, 1, 0x10000, 8);
  LzCompressor& lz = side.lz;
  std::copy(data.begin(), data.end(), lz.window);
  lz.pos = at;
  lz.chunkEnd = 1200;
  lz.optimal.candidateCount = 0;
  for (uint32_t& r : lz.optimal.nodes[0].rep) r = 0;
  uint32_t* bucket = lz.hash.mainTable + size_t{lz.HashMain(at)} * 8;
  for (size_t k = 0; k < c.slots.size(); ++k) {
    const uint32_t d = c.slots[k].first;
    bucket[k] = lz.MakeEntry(d == 0 ? at + 50 : at - d);
  }
  lz.CollectCandidates(0, 1);
  std::vector<Cand> got;
  for (uint32_t k = 0; k < lz.optimal.nodes[0].candCount; ++k) got.push_back({lz.optimal.candidates[k].source.Code(), lz.optimal.candidates[k].length});
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Slots, BucketWalk,
                         ::testing::Values(WalkCase{{{100, 10}, {500, 30}, {700, 40}}, {{104, 10}, {504, 30}, {704, 40}}},
                                           WalkCase{{{500, 10}, {100, 30}, {700, 40}}, {{504, 10}}},
                                           // An unusable entry (inside the chunk) is passed over without ending it.
                                           WalkCase{{{100, 10}, {0, 0}, {500, 30}}, {{104, 10}, {504, 30}}}));

// Expands a level-2..4 chunk over data and reports which nodes were searched.
std::vector<bool> SearchedNodes(const Bytes& data, uint32_t level) {
  MemoryStreams io;
  LzSide side;
  side.Start(io, 1, 0x10000, WaysOfLevel(level));
  for (uint32_t k = 0; k < kParseNodeCount; ++k) side.lz.optimal.nodes[k].firstCand = 0xFFFFFFFF;
  side.lz.LzEncode(data.data(), static_cast<uint32_t>(data.size()), level);
  std::vector<bool> searched(data.size());
  for (size_t k = 0; k < data.size(); ++k) searched[k] = side.lz.optimal.nodes[k].firstCand != 0xFFFFFFFF;
  return searched;
}

struct CountdownCase {
  uint32_t level;
  uint32_t length;           // of the planted match at offset 600
  uint32_t skipFrom, skipTo;  // nodes never searched, [from, to); empty when equal
};

class Countdown : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(Countdown, LongCandidateIsFollowedThenJumped) {
  const CountdownCase& c = GetParam();
  Bytes data = UniquePairs(1000, 24);
  Plant(data, 600, 500, c.length);
  if (data[599] == data[99]) data[599] ^= 0x11;
  const std::vector<bool> searched = SearchedNodes(data, c.level);
  for (uint32_t k = 0; k < 1000; ++k) {
    EXPECT_EQ(searched[k], k < c.skipFrom || k >= c.skipTo) << "node " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, Countdown,
                         ::testing::Values(CountdownCase{2, 20, 603, 620},  // 600..602 searched, jump to 620
                                           CountdownCase{2, 3, 603, 603},   // jump target 603 is the next node anyway
                                           CountdownCase{3, 10, 0, 0}, CountdownCase{3, 11, 606, 611},
                                           CountdownCase{4, 32, 0, 0}, CountdownCase{4, 33, 624, 633}));

TEST(OptimalParser, CutsEvery1025NodesWithoutMatches) {
  const Bytes data = UniquePairs(8192, 25);
  MemoryStreams io;
  LzSide side;
  side.Start(io, 1, 0x10000, 1);
  side.lz.LzEncode(data.data(), 8192, 2);
  std::vector<uint32_t> restarts;
  for (uint32_t k = 0; k <= 8192; ++k) {
    if (side.lz.optimal.nodes[k].pathCost == 0) restarts.push_back(k);
  }
  EXPECT_EQ(restarts, (std::vector<uint32_t>{0, 1025, 2050, 3075, 4100, 5125, 6150, 7175}));
  EXPECT_EQ(side.lz.optimal.candidateCount, 0u);
}

TEST(OptimalParser, OneByteChunkTakesTheShortRepeatOnlyWhenCheaper) {
  // After a run that leaves rep[0] = 3, a one-byte run whose byte repeats at
  // that distance: literal and short repeat both reach node 1. With the
  // kind flag made costly for a 1 bit, the literal becomes the cheaper one.
  for (const uint32_t isMatch : {0u, 31u}) {
    const Bytes first = MixedData(3000, 27);
    MemoryStreams io;
    LzSide enc;
    enc.Start(io, 1, 0x10000, 1);
    enc.lz.LzEncode(first.data(), static_cast<uint32_t>(first.size()), 2);
    enc.lz.rep[0] = 3;
    SymbolModel& m = enc.symbols;
    const uint32_t s = static_cast<uint32_t>(m.state);
    if (isMatch) m.flags[s].isMatch = isMatch;
    const Bytes one{first[first.size() - 3]};
    const uint32_t shortRep = PriceShortRep(m, s);
    const uint32_t literal = PriceLiteral(m, s, one[0], m.prevByte);
    enc.lz.LzEncode(one.data(), 1, 2);
    const ParseNode& n0 = enc.lz.optimal.nodes[0];
    ASSERT_EQ(n0.candCount, 1u);
    EXPECT_TRUE(enc.lz.optimal.candidates[n0.firstCand].source.IsShortRep());
    EXPECT_EQ(enc.lz.optimal.nodes[1].backChoice, shortRep < literal ? 1 : 0) << shortRep << " " << literal;
    EXPECT_EQ(enc.lz.optimal.nodes[1].pathCost, std::min(shortRep, literal));
    EXPECT_EQ(isMatch != 0, literal < shortRep);
  }
}

TEST(Prices, FreshModelVectors) {
  SymbolModel m;
  ASSERT_EQ(m.InitTables(), 0);
  m.Reset();
  const uint32_t b = 127;  // price[256]: any bit with p = 2048
  EXPECT_EQ(BitCost(m, 0, 2048), b);
  EXPECT_EQ(BitCost(m, 1, 2048), b);
  EXPECT_EQ(BitCost(m, 1, 8), 1077u);     // price[1]
  EXPECT_EQ(BitCost(m, 0, 4096 - 24), 920u);  // price[3]
  for (uint32_t p = 1; p < 4096; ++p) {
    ASSERT_EQ(m.bitPrice[0][p], BitCost(m, 0, p)) << p;
    ASSERT_EQ(m.bitPrice[1][p], BitCost(m, 1, p)) << p;
  }
  EXPECT_EQ(PriceLiteral(m, 0, 'a', 256), 9 * b);
  EXPECT_EQ(PriceShortRep(m, 5), 3 * b);
  EXPECT_EQ(PriceRepMatch(m, 2, 0, 3), 3 * b + 2 * b + 4 * b);
  struct Case {
    uint32_t L;
    uint32_t price;
  };
  for (const Case& c : {Case{1, 4 * b}, Case{6, 4 * b + 128}, Case{129, 4 * b + 5 * 128}, Case{130, 9 * b},
                        Case{258, 9 * b + 4 * b + 5 * 128 - 4 * b}, Case{259, 10 * b}}) {
    EXPECT_EQ(PriceLength(m, c.L), c.price) << c.L;
  }
  EXPECT_EQ(PriceMatch(m, 0, 2, 1), 2 * b + 4 * b + 3 * b);
  EXPECT_EQ(PriceMatch(m, 0, 2, 63), 2 * b + 4 * b + 3 * b + 5 * 128);
  EXPECT_EQ(PriceMatch(m, 0, 3, 2046), 2 * b + 4 * b + 4 * b + 10 * 128);
  EXPECT_EQ(PriceMatch(m, 0, 4, 536870911), 2 * b + 4 * b + 6 * b + 28 * 128);
}

TEST(Prices, TablesGiveTheDirectSumsOnAnAdaptedModel) {
  // Adapt the probabilities by coding real symbols, then compare.
  MemoryStreams io;
  LzSide side;
  side.Start(io, 1, 0x10000, 1);
  const Bytes data = MixedData(60000, 26);
  side.lz.LzEncode(data.data(), 60000, 2);
  const SymbolModel& m = side.symbols;
  PriceTables t;
  t.Build(m);
  for (uint32_t L = 1; L < 8192; ++L) ASSERT_EQ(t.Length(L), PriceLength(m, L)) << L;
  for (uint32_t s = 0; s < 64; ++s) {
    ASSERT_EQ(t.state[s].shortRep, PriceShortRep(m, s)) << s;
    for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(t.state[s].repMatch[k] + t.Length(4), PriceRepMatch(m, 5, s, k)) << s;
    for (uint32_t prev : {0u, 'e' + 0u, 255u, 256u}) {
      for (uint32_t b = 0; b < 256; ++b) {
        ASSERT_EQ(t.Literal(m, s, static_cast<uint8_t>(b), static_cast<int32_t>(prev)),
                  PriceLiteral(m, s, static_cast<uint8_t>(b), static_cast<int32_t>(prev)))
            << s << " " << prev << " " << b;
      }
    }
    ASSERT_EQ(t.state[s].matchFlags + t.Length(4) + t.Distance(4, 5000), PriceMatch(m, s, 5, 5000)) << s;
  }
  std::vector<uint32_t> ds;
  for (uint32_t k = 0; k < 64; ++k) {
    for (int64_t delta : {-1, 0, 1}) {
      const int64_t d = int64_t{kDistBase[k]} + delta;
      if (d >= 1 && d <= 536870911) ds.push_back(static_cast<uint32_t>(d));
    }
  }
  ds.push_back(536870911);
  for (uint32_t d : ds) {
    ASSERT_EQ(QuickDistSlot(d), DistSlotOf(d)) << d;
    for (uint32_t L = 3; L < 12; ++L) ASSERT_EQ(t.Distance(L, d), PriceDistance(m, L, d)) << L << " " << d;
    if (d <= 63) {
      ASSERT_EQ(t.Distance(1, d), PriceDistance(m, 1, d)) << d;
    }
    if (d <= 2046) {
      ASSERT_EQ(t.Distance(2, d), PriceDistance(m, 2, d)) << d;
    }
  }
}

}  // namespace
}  // namespace nza::lztest
