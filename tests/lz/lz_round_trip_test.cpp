// LzEncode output decodes back to its input at every level, on generated edge
// data and on generated stand-ins for real files (headers, programs, libraries).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/lz/lz_harness.h"
#include "tests/support/sample_data.h"

namespace nza::lztest {
namespace {

struct RoundTripCase {
  const char* name;
  uint32_t dictSize;
  std::function<std::vector<Block>(int level)> blocks;
};

std::vector<Block> One(Bytes data, int level) { return {Block{std::move(data), level}}; }

// Cuts data into blocks of the given sizes (cycled), all at one level.
std::vector<Block> Split(const Bytes& data, const std::vector<size_t>& sizes, int level) {
  std::vector<Block> out;
  size_t at = 0;
  for (size_t k = 0; at < data.size(); ++k) {
    const size_t n = std::min(sizes[k % sizes.size()], data.size() - at);
    out.push_back(Block{Bytes(data.begin() + at, data.begin() + at + n), level});
    at += n;
  }
  return out;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::vector<RoundTripCase>& Cases() {
  static const std::vector<RoundTripCase> cases = {
      {"no_matches", 0x10000, [](int l) { return One(UniquePairs(30000, 1), l); }},
      {"random", 0x10000, [](int l) { return One(RandomBytes(40000, 2), l); }},
      {"one_byte", 0x10000, [](int l) { return One(Bytes(50000, 'a'), l); }},
      {"period_2", 0x10000, [](int l) { return One(Periodic(30001, {'a', 'b'}), l); }},
      {"period_3", 0x10000, [](int l) { return One(Periodic(30002, {0, 1, 0xFF}), l); }},
      {"long_period", 0x40000, [](int l) { return One(Periodic(70000, RandomBytes(1500, 3)), l); }},
      {"mixed", 0x40000, [](int l) { return One(MixedData(150000, 4), l); }},
      {"empty_and_tiny", 0x8000,
       [](int l) {
         return std::vector<Block>{{Bytes{}, l}, {Bytes{'x'}, l}, {Bytes{'x'}, l}, {Bytes{'x', 'y'}, l}, {Bytes{}, l}};
       }},
      // Longer than the window, so it wraps several times; blocks of odd sizes
      // put the window end inside chunks.
      {"wraps_window", 0x8000, [](int l) { return Split(MixedData(120000, 5), {7777, 30000, 1}, l); }},
      // Runs of one byte and short patterns crossing the window end.
      {"runs_cross_window_end", 0x8000,
       [](int l) {
         return One(Concat({MixedData(32000, 6), Bytes(1500, 'z'), Periodic(40000, {'q', 'r', 's'}), Bytes(9000, 0)}), l);
       }},
      // Blocks entered without coding between LZ blocks, and blocks at level 0
      // mixed in, as the block layer produces them.
      {"plain_and_level0_blocks", 0x10000,
       [](int l) {
         const Bytes d = MixedData(90000, 7);
         std::vector<Block> b = Split(d, {10000, 3000, 20000, 5000}, l);
         for (size_t k = 1; k < b.size(); k += 4) b[k].level = -1;
         for (size_t k = 3; k < b.size(); k += 4) b[k].level = 0;
         return b;
       }},
      // A long repeat that runs across the window end, in the source and at pos.
      {"repeat_across_window_end", 0x8000,
       [](int l) {
         const Bytes r = RandomBytes(6000, 9);
         return One(Concat({MixedData(29000, 10), r, r, r, Bytes(40000, 0), r}), l);
       }},
      // Blocks entered without coding overwrite earlier coded bytes with
      // near copies: the match finders' entries for those positions now name
      // bytes that differ only here and there from what was entered there.
      {"near_copies_entered_over_coded_bytes", 0x8000,
       [](int l) {
         const Bytes a = MixedData(20000, 11);
         Bytes b = Concat({a, a});
         for (size_t k = 0; k < b.size(); k += 97) b[k] ^= 0x20;
         b.resize(30000);
         return std::vector<Block>{{a, l}, {b, -1}, {a, l}, {b, -1}, {Concat({a, b}), l}};
       }},
      // Many short-period blocks, every third entered without coding, each a
      // little different from the one before, through a small window.
      {"alternating_entered_blocks", 0x8000,
       [](int l) {
         std::vector<Block> v;
         for (uint32_t k = 0; k < 40; ++k) {
           Bytes a = Periodic(9000 + k * 37, RandomBytes(3 + k % 50, k));
           for (size_t j = k; j < a.size(); j += 13 + k) a[j] ^= static_cast<uint8_t>(1 << (k % 8));
           v.push_back({a, (k % 3 == 1) ? -1 : l});
         }
         return v;
       }},
  };
  return cases;
}

class LzRoundTrip : public ::testing::TestWithParam<size_t> {};

TEST_P(LzRoundTrip, DecodesAtEveryLevel) {
  const RoundTripCase& c = Cases()[GetParam()];
  for (int level = 0; level < static_cast<int>(kLevelCount); ++level) {
    SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
    const std::vector<Block> blocks = c.blocks(level);
    MemoryStreams io = EncodeBlocks(blocks, c.dictSize, WaysOfLevel(static_cast<uint32_t>(level)));
    std::string why;
    EXPECT_TRUE(DecodeBlocks(io, blocks, c.dictSize, &why)) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, LzRoundTrip, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

struct RealFile {
  const char* name;
  std::function<Bytes()> make;
};

class LzRealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(LzRealFiles, DecodesAtEveryLevel) {
  const RealFile& f = GetParam();
  const Bytes data = f.make();
  for (int level = 0; level < static_cast<int>(kLevelCount); ++level) {
    SCOPED_TRACE(std::string(f.name) + " level " + std::to_string(level));
    const std::vector<Block> blocks = {{data, level}};
    MemoryStreams io = EncodeBlocks(blocks, 0x100000, WaysOfLevel(static_cast<uint32_t>(level)));
    const size_t packed = MemoryStreams::Joined(io.a).size() + MemoryStreams::Joined(io.b).size();
    if (level > 0) {
      EXPECT_LT(packed, data.size());
    }
    std::string why;
    EXPECT_TRUE(DecodeBlocks(io, blocks, 0x100000, &why)) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Machine, LzRealFiles,
    ::testing::Values(RealFile{"headers", [] { return test::GeneratedCSource(200000, 3); }},
                      RealFile{"executable", [] { return test::GeneratedMachineCode(200000, 4); }},
                      RealFile{"library", [] { return test::GeneratedLibrary(200000, 5); }}),
    [](const ::testing::TestParamInfo<RealFile>& info) { return info.param.name; });

}  // namespace
}  // namespace nza::lztest

namespace nza::lztest {
namespace {

TEST(LzRoundTripShapes, SingleBucketAndManyWays) {
  // A main table of one bucket (0 hash bits) and one of 64 ways still code correctly.
  const Bytes data = MixedData(40000, 8);
  for (const auto& [bits, ways] : {std::pair{0, 1}, std::pair{0, 8}, std::pair{6, 64}}) {
    for (uint32_t level = 0; level < kLevelCount; ++level) {
      SCOPED_TRACE("bits " + std::to_string(bits) + " ways " + std::to_string(ways) + " level " + std::to_string(level));
      MemoryStreams io;
      {
        LzSide enc;
        enc.Start(io, 1, 0x8000, 1);
        ASSERT_EQ(enc.lz.Init(0x8000, 1, bits, ways, LevelRowOf(level).binaryTree), 0);
        enc.lz.LzEncode(data.data(), static_cast<uint32_t>(data.size()), level);
        enc.coder.Flush();
      }
      std::string why;
      EXPECT_TRUE(DecodeBlocks(io, {{data, static_cast<int>(level)}}, 0x8000, &why)) << why;
    }
  }
}

TEST(LzRoundTripShapes, TreeLevelWithoutItsTreeFallsBack) {
  // A model set up without the binary tree (as when it cannot be allocated)
  // still codes tree-level runs, through the hash-table parser.
  const Bytes data = MixedData(40000, 12);
  MemoryStreams io;
  {
    LzSide enc;
    ASSERT_EQ(enc.Start(io, 1, 0x10000, 1), 0);
    ASSERT_EQ(enc.lz.tree.sons, nullptr);
    enc.lz.LzEncode(data.data(), static_cast<uint32_t>(data.size()), kTreeLevel);
    enc.coder.Flush();
  }
  std::string why;
  EXPECT_TRUE(DecodeBlocks(io, {{data, static_cast<int>(kTreeLevel)}}, 0x10000, &why)) << why;
}

}  // namespace
}  // namespace nza::lztest
