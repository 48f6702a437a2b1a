/*
 * Checks how settings turn into table sizes and how an engine moves between its idle and
 * initialised states. SetLevel and ComputeHashBits derive the hash size from the dictionary size,
 * and Init takes the finished settings together with the streams. Init must be paired with Release
 * before the engine can be initialised again, while a failed Init needs no Release. The tests read
 * the engine's fields directly, since leftover state from an earlier run would otherwise show only
 * as wrong output.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/error_codes.h"
#include "engine/codec_engine.h"
#include "engine/engine_settings.h"
#include "tests/support/memory_streams.h"

namespace nza {
namespace {

using test::MemoryStreams;

TEST(EngineSettings, Defaults) {
  EngineSettings s;
  EXPECT_EQ(s.dictSize, 0x2000000u);
  EXPECT_EQ(s.maxBlockSize, 0x100000u);
  EXPECT_EQ(s.readSize, 0x100000u);
  EXPECT_EQ(s.level, 2u);
  EXPECT_EQ(s.hashWays, 1);
  // Agrees with what ComputeHashBits gives for the default dictionary and level: 0x2000000 at
  // level 2 is 23.
  EXPECT_EQ(s.hashBits, 23);
  EXPECT_EQ(s.useDeltaFilter, 1);
  EXPECT_EQ(s.useTextFilter, 1);
  EXPECT_EQ(s.useExeFilter, 1);
}

TEST(EngineSettings, ComputeHashBits) {
  struct Case {
    uint32_t dictSize;
    uint8_t level;
    int32_t bits;
  };
  // Levels 3 and 4 lose 1 and 3 bits against level 2, which offsets their 2 and 8 ways: 0x20000000
  // gives 25, 24 and 22 bits, the same number of entries each time.
  const Case cases[] = {
      {1124, 2, 16},        {0x10000, 2, 16},     {0x10001, 2, 17},     {0x40000, 2, 18},
      {0x80000, 2, 19},     {0x80001, 2, 21},     {0x200000, 2, 21},    {0x200001, 2, 22},
      {0x800000, 2, 22},    {0x2000000, 2, 23},   {0x2000001, 2, 24},   {0x8000000, 2, 24},
      {0x8000001, 2, 25},   {0x20000000, 2, 25},  {0x20000000, 3, 24},  {0x20000000, 4, 22},
      {0x80000, 4, 16},     {0x24000000, 2, 24},  // the window and the table together stay under the limit
      {0x25800000, 1, 0},   {0x80000000, 2, 0},   // nothing fits: the lowering ends at 0
      {0xFFFFFFFF, 2, 25},  // the sum is taken in 32 bits and wraps
  };
  for (const auto& c : cases) {
    EngineSettings s;
    // The dictionary size has to be set before SetLevel, which works out hashBits from it.
    s.dictSize = c.dictSize;
    s.SetLevel(c.level);
    EXPECT_EQ(s.hashBits, c.bits) << std::hex << c.dictSize << " level " << int(c.level);
  }
}

TEST(EngineSettings, SetLevelTable) {
  struct Case {
    uint8_t given;
    uint32_t level;
    int32_t ways;
  };
  // Levels outside 1..5 fall back to level 2.
  const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 2}, {4, 4, 8}, {5, 5, 1}, {0, 2, 1}, {6, 2, 1}, {7, 2, 1}, {255, 2, 1}};
  for (const auto& c : cases) {
    EngineSettings s;
    // Cleared first, so that the sum of 3 below proves SetLevel switches all three on.
    s.useTextFilter = s.useExeFilter = s.useDeltaFilter = 0;
    s.SetLevel(c.given);
    EXPECT_EQ(s.level, c.level) << int(c.given);
    EXPECT_EQ(s.hashWays, c.ways) << int(c.given);
    EXPECT_EQ(s.useTextFilter + s.useExeFilter + s.useDeltaFilter, 3);
  }
}

EngineSettings SmallSettings(IOCallBack* io) {
  EngineSettings s;
  s.dictSize = 1124;
  // Assigning dictSize alone would leave hashBits at its default of 23; this brings it down to 16.
  s.ComputeHashBits();
  s.ioBufferSize = 0x40000;
  s.io = io;
  return s;
}

TEST(EngineLifecycle, InitTwiceFailsAndChangesNothing) {
  MemoryStreams io;
  CodecEngine e;
  ASSERT_EQ(e.Init(CodecMode::Compress, SmallSettings(&io)), kOk);
  EXPECT_TRUE(e.initialized);
  // The window has a lower bound: a dictionary of 1124 bytes still gets 32 KB.
  EXPECT_EQ(e.lz.windowSize, 0x8000u);
  EXPECT_EQ(e.settings.hashBits, 16);
  // Differs in dictionary size and in mode, so a refused Init that stored anything would show
  // below.
  EngineSettings other = SmallSettings(&io);
  other.dictSize = 0x100000;
  EXPECT_EQ(e.Init(CodecMode::Decompress, other), kErrAlreadyInitialised);
  EXPECT_EQ(e.settings.dictSize, 1124u);
  EXPECT_EQ(e.mode, CodecMode::Compress);
  EXPECT_EQ(e.lz.windowSize, 0x8000u);
  e.Release();
  EXPECT_FALSE(e.initialized);
  EXPECT_EQ(e.rcBuffer, nullptr);
  EXPECT_EQ(e.lz.window, nullptr);
}

TEST(EngineLifecycle, UninitialisedEngineDoesNothing) {
  CodecEngine e;
  std::vector<uint8_t> out(16);
  uint32_t size = 77;
  EXPECT_EQ(e.Decompress(out.data(), static_cast<uint32_t>(out.size()), &size), kErrNotInitialised);
  uint8_t data[4] = {1, 2, 3, 4};
  // These calls have no result to check; they must simply return, although no streams or buffers
  // were ever set.
  e.Compress(data, 4);
  e.WriteFileEnd();
  e.WriteFileMark();
  EXPECT_EQ(e.ReadFileMark(), 0u);
  e.Flush();
  e.Release();
  EXPECT_FALSE(e.initialized);
}

TEST(EngineLifecycle, EmptyFileIsFivePlusThirtyTwoDirectBits) {
  MemoryStreams io;
  CodecEngine e;
  ASSERT_EQ(e.Init(CodecMode::Compress, SmallSettings(&io)), kOk);
  e.WriteFileEnd();
  e.WriteFileMark();
  e.Flush();
  e.Release();
  EXPECT_EQ(MemoryStreams::Joined(io.a), std::vector<uint8_t>(6, 0));  // no range-coded bytes
  // The first five bits are 01001, block code 9, and the 32 zero bits of the mark follow: 0x48 is
  // 01001 000. The 37 bits fill five bytes, and the flushed stream is six long.
  EXPECT_EQ(MemoryStreams::Joined(io.b), (std::vector<uint8_t>{0x48, 0, 0, 0, 0, 0}));

  CodecEngine d;
  ASSERT_EQ(d.Init(CodecMode::Decompress, SmallSettings(&io)), kOk);
  EXPECT_EQ(io.readA, 1u);  // both first chunks are fetched at once
  EXPECT_EQ(io.readB, 1u);
  EXPECT_EQ(d.coder.ReadBits(5), static_cast<uint32_t>(kFileEndBlock));
  EXPECT_EQ(d.ReadFileMark(), 0u);
  EXPECT_FALSE(d.coder.Overrun());
}

TEST(EngineLifecycle, ReleaseAndInitStartAfresh) {
  MemoryStreams io;
  CodecEngine e;
  ASSERT_EQ(e.Init(CodecMode::Compress, SmallSettings(&io)), kOk);
  // Disturbs the model, the residual table and the LZ state, so each check after the second Init
  // can fail if something is carried over.
  e.symbols.EncodeLiteral(0x33);
  e.symbols.EncodeMatch(1, 5);
  ASSERT_EQ(e.symbols.EnsureResidualTable(), kOk);
  e.lz.pos = 700;
  e.lz.rep[0] = 1;
  uint32_t* literals = e.symbols.literalProbs;
  e.Flush();
  e.Release();
  EXPECT_NE(e.symbols.literalProbs, nullptr);  // lives as long as the engine

  MemoryStreams io2;
  ASSERT_EQ(e.Init(CodecMode::Compress, SmallSettings(&io2)), kOk);
  EXPECT_EQ(e.symbols.literalProbs, literals);
  EXPECT_EQ(e.symbols.state, 0);
  // 256 lies outside the byte range, so it cannot be confused with a real previous byte.
  EXPECT_EQ(e.symbols.prevByte, 256);
  // Unlike the literal table, this one does not survive; EnsureResidualTable must be called again
  // before it is used.
  EXPECT_EQ(e.symbols.residualProbs, nullptr);
  EXPECT_EQ(e.symbols.flags[0].isMatch, kProbInit);
  EXPECT_EQ(e.symbols.lenSlot[1], kProbInit);
  EXPECT_EQ(e.symbols.LiteralRow(256)[1], kProbInit);
  EXPECT_EQ(e.lz.pos, 0u);
  EXPECT_EQ(e.lz.rep[0], 0u);
  EXPECT_EQ(e.coder.low, 0u);
  EXPECT_EQ(e.coder.range, 0xFFFFFFFFu);
  e.Flush();
  EXPECT_EQ(MemoryStreams::Joined(io2.a), std::vector<uint8_t>(6, 0));
}

TEST(EngineLifecycle, FailedInitLeavesTheEngineReusable) {
  MemoryStreams io;
  CodecEngine e;
  EngineSettings bad = SmallSettings(&io);
  bad.hashBits = 40;  // a main table no allocation can hold
  EXPECT_EQ(e.Init(CodecMode::Compress, bad), kErrNoMemory);
  EXPECT_FALSE(e.initialized);
  EXPECT_EQ(e.rcBuffer, nullptr);
  EXPECT_EQ(e.bcBuffer, nullptr);
  EXPECT_EQ(e.lz.window, nullptr);
  // Would return kErrAlreadyInitialised if the failed call had left the engine marked as
  // initialised.
  EXPECT_EQ(e.Init(CodecMode::Compress, SmallSettings(&io)), kOk);
  EXPECT_TRUE(e.initialized);
}

TEST(EngineLifecycle, AnalysisFollowsTheFilterSwitches) {
  MemoryStreams io;
  CodecEngine e;
  EngineSettings s = SmallSettings(&io);
  s.useDeltaFilter = s.useTextFilter = s.useExeFilter = 0;
  s.maxBlockSize = 4096;
  ASSERT_EQ(e.Init(CodecMode::Compress, s), kOk);
  EXPECT_FALSE(e.analysisOn);
  EXPECT_EQ(e.maxBlockSize, 4096u);
  e.Release();
  // One switch is enough to turn the analysis on.
  s.useTextFilter = 1;
  ASSERT_EQ(e.Init(CodecMode::Compress, s), kOk);
  EXPECT_TRUE(e.analysisOn);
}

}  // namespace
}  // namespace nza
