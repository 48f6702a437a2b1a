// Levels 0 and 1: acceptance limits, scores, the deferral of level 1 and its
// adaptation to data without matches, observed through the coded symbols.
#include <gtest/gtest.h>

#include <vector>

#include "lz/scored_search.h"
#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

// Codes two blocks at one level; the repeat distances are set before the
// second. Returns the symbols of the second block.
std::vector<Symbol> SecondBlock(const Bytes& first, const Bytes& second, uint32_t level,
                                const std::vector<uint32_t>& reps) {
  MemoryStreams io;
  {
    LzSide enc;
    enc.Start(io, 1, 0x10000, 1);
    enc.lz.LzEncode(first.data(), static_cast<uint32_t>(first.size()), level);
    for (size_t k = 0; k < 4; ++k) enc.lz.rep[k] = reps[k];
    enc.lz.LzEncode(second.data(), static_cast<uint32_t>(second.size()), level);
    enc.coder.Flush();
  }
  const std::vector<Symbol> all = TraceSymbols(io, {{first, 0}, {second, 0}});
  size_t k = 0;
  while (k < all.size() && !(all[k] == EndMark())) ++k;
  return std::vector<Symbol>(all.begin() + static_cast<long>(k) + 1, all.end());
}

void Differ(uint8_t& b, uint8_t from) {
  if (b == from) b ^= 0x21;
}

TEST(ScoredParsers, DistancePenaltySteps) {
  struct Case {
    uint32_t d, penalty;
  };
  for (const Case& c : {Case{1, 0}, Case{127, 0}, Case{128, 3}, Case{511, 3}, Case{512, 6}, Case{2047, 6},
                        Case{2048, 9}, Case{131071, 15}, Case{131072, 18}, Case{524287, 18},
                        Case{524288, 21}, Case{536870911, 33}}) {
    EXPECT_EQ(scored::DistancePenalty(c.d), c.penalty) << c.d;
  }
}

class GreedyLimit : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GreedyLimit, SixByteMatchOnlyBelow262144) {
  const uint32_t d = GetParam();
  const uint32_t x = 100;
  Bytes data = RandomBytes(x + d + 40, 31);
  for (uint32_t k = 0; k < 6; ++k) data[x + d + k] = data[x + k];
  Differ(data[x + d + 6], data[x + 6]);
  Differ(data[x + d - 1], data[x - 1]);
  const uint32_t dict = 0x800000;
  MemoryStreams io = EncodeBlocks({{data, 0}}, dict, 1);
  std::vector<Symbol> matches;
  for (const Symbol& s : TraceSymbols(io, {{data, 0}})) {
    if (s.kind == kKindMatch) matches.push_back(s);
  }
  if (d < 262144) {
    EXPECT_EQ(matches, (std::vector<Symbol>{Mat(d, 6)}));
  } else {
    EXPECT_TRUE(matches.empty());
  }
  std::string why;
  EXPECT_TRUE(DecodeBlocks(io, {{data, 0}}, dict, &why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Distances, GreedyLimit, ::testing::Values(262143u, 262144u));

// A repeat match of k bytes at distance 100 at the start of the second block,
// and a 39-byte match at distance 61 from its second position.
class LazyRepeat : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LazyRepeat, TakenAtOnceAbove230OrDeferred) {
  const uint32_t k = GetParam();
  Bytes prefix = UniquePairs(300, 32);
  for (uint32_t j = 0; j + 1 < k; ++j) prefix[240 + j] = prefix[201 + j];
  Differ(prefix[240 + k - 1], prefix[200 + k]);
  Bytes c = UniquePairs(80, 33);
  for (uint32_t j = 0; j < 40; ++j) c[j] = j < k ? prefix[200 + j] : prefix[239 + j];
  Differ(c[40], prefix[279]);
  const std::vector<Symbol> s = SecondBlock(prefix, c, 1, {100, 0, 0, 0});
  ASSERT_GE(s.size(), 2u);
  if (k == 29) {
    EXPECT_EQ(s[0], Rep(0, 29));  // score 235
  } else {
    // Score 227 is deferred; the next position's 39-byte match (298) wins after a literal.
    EXPECT_EQ(s[0], Lit(c[0]));
    EXPECT_EQ(s[1], Mat(61, 39));
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LazyRepeat, ::testing::Values(28u, 29u));

// A 10-byte match at distance 100 at the start of the second block, and an
// m-byte match at distance 51 from its second position.
class LazyReplace : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LazyReplace, DeferredMatchGivesWayOnlyToMoreThan8Points) {
  const uint32_t m = GetParam();
  Bytes prefix = UniquePairs(300, 34);
  for (uint32_t j = 0; j < 9; ++j) prefix[250 + j] = prefix[201 + j];
  Differ(prefix[259], prefix[210]);
  Differ(prefix[249], prefix[200]);
  Bytes c = UniquePairs(60, 35);
  for (uint32_t j = 0; j <= m; ++j) c[j] = j < 10 ? prefix[200 + j] : prefix[249 + j];
  Differ(c[m + 1], prefix[250 + m]);
  const std::vector<Symbol> s = SecondBlock(prefix, c, 1, {0, 0, 0, 0});
  ASSERT_GE(s.size(), 2u);
  if (m == 12) {
    EXPECT_EQ(s[0], Lit(c[0]));  // 82 > 66 + 8
    EXPECT_EQ(s[1], Mat(51, 12));
  } else {
    EXPECT_EQ(s[0], Mat(100, 10));  // 74 is not enough
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LazyReplace, ::testing::Values(11u, 12u));

// The byte at repeat distance 150 agrees (a short repeat, score 48), and a
// main-table match of the given length lies at distance 50.
class LazyShortRep : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LazyShortRep, ShortRepeatAgainstMainTableMatch) {
  const uint32_t len = GetParam();
  Bytes prefix = UniquePairs(300, 36);
  prefix[250] = prefix[150];
  Differ(prefix[251], prefix[151]);
  Bytes c = UniquePairs(60, 37);
  for (uint32_t j = 0; j < len; ++j) c[j] = prefix[250 + j];
  Differ(c[len], prefix[250 + len]);
  const std::vector<Symbol> s = SecondBlock(prefix, c, 1, {150, 0, 0, 0});
  ASSERT_GE(s.size(), 1u);
  if (len < 8) {
    EXPECT_EQ(s[0], ShortRep());  // 48 beats 34 and 42
  } else {
    EXPECT_EQ(s[0], Mat(50, 8));  // 50 beats 48
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LazyShortRep, ::testing::Values(6u, 7u, 8u));

TEST(LazyParser, MissRatioStopsTheOptionalProbes) {
  // A 3-byte match at distance 100 is found only by the 3-byte probe. After
  // a short stretch without matches it is coded; after a long one the probe
  // no longer runs (more than 80 % of the positions missed).
  struct Case {
    uint32_t before;
    bool coded;
  };
  for (const Case& c : {Case{600, true}, Case{5000, false}}) {
    Bytes data = UniquePairs(c.before + 50, 38);
    for (uint32_t j = 0; j < 3; ++j) data[c.before + j] = data[c.before - 100 + j];
    Differ(data[c.before + 3], data[c.before - 100 + 3]);
    Differ(data[c.before - 1], data[c.before - 101]);
    MemoryStreams io;
    LzSide enc;
    enc.Start(io, 1, 0x10000, 1);
    enc.lz.LzEncode(data.data(), static_cast<uint32_t>(data.size()), 1);
    enc.coder.Flush();
    if (!c.coded) {
      EXPECT_GT(5 * enc.lz.lazy.missCount, 4 * enc.lz.lazy.posCount);
    }
    bool found = false;
    for (const Symbol& s : TraceSymbols(io, {{data, 1}})) found = found || s == Mat(100, 3);
    EXPECT_EQ(found, c.coded) << c.before;
  }
}

TEST(LazyParser, MissCountAndPosCountAdapt) {
  MemoryStreams io;
  LzSide enc;
  enc.Start(io, 1, 0x10000, 1);
  EXPECT_EQ(enc.lz.lazy.missCount, 400);
  EXPECT_EQ(enc.lz.lazy.posCount, 1024);
  const Bytes data = UniquePairs(1024, 39);
  enc.lz.LzEncode(data.data(), 1024, 1);
  // 1024 positions without a candidate: the count wrapped once at 2048
  // (missCount halved before the last miss was counted).
  EXPECT_EQ(enc.lz.lazy.posCount, 1024);
  EXPECT_EQ(enc.lz.lazy.missCount, ((400 + 1023) >> 1) + 1);
}

}  // namespace
}  // namespace nza::lztest
