// LzEncode: the end marker after every run, chunks split at the window end,
// and output that is the same on every run, pinned per level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

uint64_t Fnv1a(const Bytes& b, uint64_t h = 14695981039346656037ull) {
  for (uint8_t x : b) h = (h ^ x) * 1099511628211ull;
  return h;
}

TEST(LzEncode, EmptyRunCodesOnlyTheEndMarker) {
  MemoryStreams io;
  LzSide enc;
  enc.Start(io, 1, 0x8000, 1);
  enc.lz.pos = 1234;
  enc.lz.LzEncode(nullptr, 0, 2);
  EXPECT_EQ(enc.lz.pos, 1234u);
  EXPECT_EQ(enc.symbols.state & 3, 1);  // moved on as for a match
  EXPECT_EQ(enc.symbols.prevByte, 256);
  enc.coder.Flush();
  EXPECT_EQ(TraceSymbols(io, {{Bytes{}, 2}}), (std::vector<Symbol>{EndMark()}));
}

TEST(LzEncode, EveryRunEndsWithTheEndMarker) {
  const std::vector<Block> blocks = {{Bytes(300, 'a'), 1}, {MixedData(20000, 61), 2}, {Bytes(5, 'b'), 0}};
  MemoryStreams io = EncodeBlocks(blocks, 0x8000, 1);
  size_t marks = 0;
  for (const Symbol& s : TraceSymbols(io, blocks)) marks += s == EndMark();
  EXPECT_EQ(marks, 3u);
}

struct WrapCase {
  uint32_t start;
  uint32_t size;
  uint32_t endPos;
};

class WindowEnd : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WindowEnd, ChunksNeverCrossTheWindowEnd) {
  const WrapCase& c = GetParam();
  for (uint32_t level = 0; level <= 4; ++level) {
    MemoryStreams io;
    LzSide enc;
    enc.Start(io, 1, 0x8000, WaysOfLevel(level));
    const Bytes head = MixedData(c.start, 62);
    const Bytes run = MixedData(c.size, 63);
    enc.lz.PutBytes(head.data(), c.start);
    enc.lz.LzEncode(run.data(), c.size, level);
    EXPECT_EQ(enc.lz.pos, c.endPos) << level;
    // The run's bytes are in the window where the decoder puts them.
    for (uint32_t k = 0; k < c.size && k < 0x8000; ++k) {
      const uint32_t back = c.size - 1 - k;
      ASSERT_EQ(enc.lz.window[(c.start + back) % 0x8000], run[back]) << level << " " << back;
    }
    enc.coder.Flush();
    std::string why;
    EXPECT_TRUE(DecodeBlocks(io, {{head, -1}, {run, static_cast<int>(level)}}, 0x8000, &why)) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, WindowEnd,
                         ::testing::Values(WrapCase{0x8000 - 100, 20000, 20000 - 100}, WrapCase{0, 0x8000, 0},
                                           WrapCase{0x8000 - 1, 2, 1}, WrapCase{5000, 70000, (5000 + 70000) % 0x8000}));

// Fixed input for the pinned output: text-like data, random bytes, runs and
// a copy of earlier data, in three runs over a window that wraps.
std::vector<Block> PinnedInput(int level) {
  Bytes a = MixedData(70000, 64);
  Bytes b = RandomBytes(9000, 65);
  Bytes c = Periodic(3000, {'x', 'y', 'z', 'y'});
  c.insert(c.end(), a.begin() + 1000, a.begin() + 20000);
  return {{a, level}, {b, level}, {c, level}};
}

uint64_t PackedHash(int level) {
  MemoryStreams io = EncodeBlocks(PinnedInput(level), 0x10000, WaysOfLevel(static_cast<uint32_t>(level)), 0x4000);
  return Fnv1a(MemoryStreams::Joined(io.b), Fnv1a(MemoryStreams::Joined(io.a)));
}

TEST(LzEncode, SameInputGivesTheSameBytes) {
  for (int level = 0; level <= 4; ++level) {
    const std::vector<Block> in = PinnedInput(level);
    MemoryStreams x = EncodeBlocks(in, 0x10000, WaysOfLevel(static_cast<uint32_t>(level)), 0x4000);
    MemoryStreams y = EncodeBlocks(in, 0x10000, WaysOfLevel(static_cast<uint32_t>(level)), 0x4000);
    EXPECT_EQ(x.a, y.a) << level;
    EXPECT_EQ(x.b, y.b) << level;
    std::string why;
    EXPECT_TRUE(DecodeBlocks(x, in, 0x10000, &why)) << level << ": " << why;
  }
}

TEST(LzEncode, OutputOfEveryLevelIsPinned) {
  // Any change here changes the archive format: it must be deliberate.
  const uint64_t want[5] = {14770624918987839721ull, 13610317763967429069ull, 10288825678115309821ull,
                           13679048232805529794ull, 3066136318358536718ull};
  for (int level = 0; level <= 4; ++level) EXPECT_EQ(PackedHash(level), want[level]) << "level " << level;
}

}  // namespace
}  // namespace nza::lztest
