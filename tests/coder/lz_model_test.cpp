/*
 * Checks how LzModel sizes and allocates its window, sets up and releases its compressor storage,
 * and copies raw bytes in. The tests build a SymbolModel with its tables, hang it on the LzModel
 * and then call Init, since Init in compress mode resets the model through that pointer. Mode 2
 * leaves the match-finder fields null, while mode 1 fills them. The last test moves pos by hand to
 * just before the window's end and watches PutBytes wrap.
 */
#include "coder/lz_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "common/error_codes.h"

namespace nza {
namespace {

TEST(LzModelWindow, InitClampsTheWindowSize) {
  struct Case {
    uint32_t dictSize;
    uint32_t windowSize;
  };
  // Sizes below 0x8000 are raised to it and sizes above 0x20000000 are cut to it. 0x8001 comes
  // through unchanged, so a window size need not be a power of two.
  const Case cases[] = {{0, 0x8000},        {1124, 0x8000},          {0x8000, 0x8000},
                        {0x8001, 0x8001},   {0x20000000, 0x20000000}, {0x20000001, 0x20000000},
                        {0xFFFFFFFF, 0x20000000}};
  for (const auto& c : cases) {
    SymbolModel sm;
    ASSERT_EQ(sm.InitTables(), 0);
    LzModel lz;
    lz.model = &sm;
    ASSERT_EQ(lz.Init(c.dictSize, 2, 0, 1), kOk);
    EXPECT_EQ(lz.windowSize, c.windowSize) << c.dictSize;
    // The window and its 8 spare bytes are there and start out as zeros.
    EXPECT_EQ(lz.window[0], 0);
    EXPECT_EQ(lz.window[c.windowSize + 7], 0);
    EXPECT_EQ(lz.hash2Table, nullptr);  // no compressor storage when decoding
    EXPECT_EQ(lz.mainAlloc, nullptr);
    EXPECT_EQ(lz.parseNodes, nullptr);
  }
}

TEST(LzModelWindow, CompressStorageAndReset) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzModel lz;
  lz.model = &sm;
  // Dirty values, so that the checks for 0 and 256 further down can only pass if Init reset the
  // model.
  sm.state = 7;
  sm.prevByte = 3;
  ASSERT_EQ(lz.Init(1124, 1, 16, 2), kOk);
  EXPECT_EQ(lz.mode, 1);
  EXPECT_EQ(lz.hashBits, 16);
  EXPECT_EQ(lz.hashWays, 2);
  ASSERT_NE(lz.hash2Table, nullptr);
  ASSERT_NE(lz.hash3Table, nullptr);
  ASSERT_NE(lz.parseNodes, nullptr);
  ASSERT_NE(lz.matchList, nullptr);
  ASSERT_NE(lz.mainAlloc, nullptr);
  const auto table = reinterpret_cast<uintptr_t>(lz.mainTable);
  const auto alloc = reinterpret_cast<uintptr_t>(lz.mainAlloc);
  // mainTable is an aligned pointer into mainAlloc, at most 63 bytes past its start, so the two
  // may differ.
  EXPECT_EQ(table % 64, 0u);
  EXPECT_LT(table - alloc, 64u);
  EXPECT_EQ(lz.mainTable[2 * 65536 - 1], 0u);  // the whole table fits the allocation
  EXPECT_EQ(lz.pos, 0u);
  EXPECT_EQ(lz.missCount, 400);
  EXPECT_EQ(lz.posCount, 1024);
  EXPECT_EQ(lz.lazyPending, 0u);
  for (const auto& set : lz.candSets) {
    EXPECT_EQ(set.count, 1u);
    EXPECT_EQ(set.c[0].kind, 0u);
    EXPECT_EQ(set.c[0].length, 1u);
    EXPECT_EQ(set.c[0].score, 0u);
  }
  for (uint32_t r : lz.rep) EXPECT_EQ(r, 0u);
  EXPECT_EQ(sm.state, 0);  // the model was reset with it
  EXPECT_EQ(sm.prevByte, 256);
  lz.Release();
  EXPECT_EQ(lz.window, nullptr);
  EXPECT_EQ(lz.mainAlloc, nullptr);
  EXPECT_EQ(lz.mainTable, nullptr);
}

TEST(LzModelWindow, HashShapeThatCannotBeAllocatedFails) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzModel lz;
  lz.model = &sm;
  EXPECT_EQ(lz.Init(0x8000, 1, -1, 1), kErrNoMemory);
  EXPECT_EQ(lz.window, nullptr);
  EXPECT_EQ(lz.hash2Table, nullptr);
  // A second Init on the same object after a failed one; it has to fail just as cleanly.
  EXPECT_EQ(lz.Init(0x8000, 1, 40, 1), kErrNoMemory);
  EXPECT_EQ(lz.mainAlloc, nullptr);
}

TEST(LzModelWindow, PutBytesInPiecesThatNeverCrossTheEnd) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzModel lz;
  lz.model = &sm;
  ASSERT_EQ(lz.Init(0x10000, 2, 0, 1), kOk);
  std::vector<uint8_t> data(20000);
  std::iota(data.begin(), data.end(), 0);
  // The index term shifts the pattern every 251 bytes, so a piece copied from the wrong multiple
  // of 256 shows up.
  for (auto& b : data) b = static_cast<uint8_t>(b * 7 + (&b - data.data()) / 251);
  lz.pos = lz.windowSize - 100;
  sm.prevByte = 42;
  lz.rep[0] = 9;
  // The spare bytes past the end stay untouched: pieces stop at the end.
  lz.window[lz.windowSize] = 0xEE;
  lz.PutBytes(data.data(), 20000);
  // The first 100 bytes reach the window's end; the other 19900 (8192 + 8192 + 3516) start again
  // at index 0.
  EXPECT_EQ(lz.pos, 100u + 8192 + 8192 + 3516 - 100);
  EXPECT_EQ(lz.pos, 19900u);
  EXPECT_EQ(lz.window[lz.windowSize], 0xEE);
  for (uint32_t k = 0; k < 100; ++k) ASSERT_EQ(lz.window[lz.windowSize - 100 + k], data[k]);
  for (uint32_t k = 100; k < 20000; ++k) ASSERT_EQ(lz.window[k - 100], data[k]);
  EXPECT_EQ(sm.prevByte, 42);  // nothing of the coder state moves
  EXPECT_EQ(lz.rep[0], 9u);

  lz.pos = lz.windowSize - 100;
  lz.PutBytes(data.data(), 100);  // exactly to the end: wraps to 0
  EXPECT_EQ(lz.pos, 0u);
  lz.PutBytes(data.data(), 0);
  EXPECT_EQ(lz.pos, 0u);
}

}  // namespace
}  // namespace nza
