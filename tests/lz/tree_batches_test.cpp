// The strongest level on several threads: its runs go through in batches
// whose matches are found by several finders and whose segments are parsed
// apart, yet the coded streams must be the same at every thread count and
// decode to the input. The inputs span several batches and many segments,
// wrap windows smaller than themselves (with plain bytes entered between
// runs, which change window bytes behind the tree) and mix runs in one block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

// The two streams of the blocks coded with `threads` LZ threads.
struct Coded {
  MemoryStreams io;
  Bytes a, b;
};

Coded EncodeWithThreads(const std::vector<Block>& blocks, uint32_t dictSize, uint32_t threads) {
  Coded c;
  c.io = EncodeBlocks(blocks, dictSize, 1, 0x40000, threads);
  c.a = MemoryStreams::Joined(c.io.a);
  c.b = MemoryStreams::Joined(c.io.b);
  return c;
}

Block Tree(Bytes data) { return Block{std::move(data), static_cast<int>(kTreeLevel)}; }
Block Plain(Bytes data) { return Block{std::move(data), -1}; }

TEST(TreeBatches, SameStreamsAtEveryThreadCountAndRoundTrip) {
  Bytes text = MixedData(1100000, 3);
  Bytes echo = MixedData(300000, 9);
  Bytes echoTwice = echo;
  echoTwice.insert(echoTwice.end(), echo.begin(), echo.end());  // long matches across segment ends
  struct Case {
    const char* name;
    uint32_t dictSize;
    std::vector<Block> blocks;
  };
  const std::vector<Case> cases = {
      {"one run of several batches", 1u << 22, {Tree(text)}},
      {"a window smaller than the run", 1u << 18, {Tree(text)}},
      {"runs and plain bytes through a small window",
       1u << 18,
       {Tree(MixedData(200000, 4)), Plain(RandomBytes(300000, 5)), Tree(echoTwice), Plain(MixedData(150000, 6)),
        Tree(RandomBytes(70000, 7)), Tree(Periodic(400000, {'a', 'b', 'c', 0, 0, 1}))}},
      {"short runs", 1u << 20, {Tree(MixedData(3000, 8)), Tree(Bytes(1, 'x')), Tree(MixedData(70000, 10))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Coded one = EncodeWithThreads(c.blocks, c.dictSize, 1);
    for (uint32_t threads : {2u, 3u, 4u}) {
      const Coded more = EncodeWithThreads(c.blocks, c.dictSize, threads);
      EXPECT_TRUE(more.a == one.a && more.b == one.b) << threads << " threads code other bytes";
    }
    std::string why;
    EXPECT_TRUE(DecodeBlocks(one.io, c.blocks, c.dictSize, &why)) << why;
  }
}

}  // namespace
}  // namespace nza::lztest
