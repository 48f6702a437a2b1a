/*
 * Checks which storage LzCompressor::Init allocates for each mode and shape, and which state Init
 * and Reset leave behind. Each test builds the model's tables and links the model before calling
 * Init, because Init resets the model as well. Null and non-null pointers then show which parts
 * were allocated.
 */
#include "lz/lz_compressor.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/error_codes.h"

namespace nza {
namespace {

// Shared by the checks after Init and after Reset, so both must give the same start state. Each
// candidate set begins with one entry of length 1 and score 0, not empty.
void ExpectFirstValues(const LzCompressor& lz) {
  EXPECT_EQ(lz.pos, 0u);
  EXPECT_EQ(lz.chunkEnd, 0u);
  EXPECT_EQ(lz.lazy.missCount, 400);
  EXPECT_EQ(lz.lazy.posCount, 1024);
  EXPECT_EQ(lz.lazy.pending, 0u);
  EXPECT_EQ(lz.optimal.candidateCount, 0u);
  for (const CandidateSet* set : {&lz.lazy.sets[0], &lz.lazy.sets[1], &lz.greedy.set}) {
    EXPECT_EQ(set->count, 1u);
    EXPECT_EQ(set->c[0].length, 1u);
    EXPECT_EQ(set->c[0].score, 0u);
  }
  for (uint32_t r : lz.rep) EXPECT_EQ(r, 0u);
}

// Mode 2 wins over the tree flag: even with true passed, no tree, hash or optimal-parser storage
// appears. The request for 1124 bytes gives a window of kMinWindow.
TEST(LzCompressorStorage, DecodingGetsTheWindowOnly) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzCompressor lz;
  lz.model = &sm;
  ASSERT_EQ(lz.Init(1124, 2, 16, 2, true), kOk);
  EXPECT_EQ(lz.windowSize, kMinWindow);
  EXPECT_NE(lz.window, nullptr);
  EXPECT_EQ(lz.hash.table2, nullptr);
  EXPECT_EQ(lz.hash.mainAlloc, nullptr);
  EXPECT_EQ(lz.optimal.nodes, nullptr);
  EXPECT_EQ(lz.tree.sons, nullptr);
}

TEST(LzCompressorStorage, CompressStorageAndReset) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzCompressor lz;
  lz.model = &sm;
  // Non-initial values set before Init, so the later checks prove that Init itself resets the
  // model.
  sm.state = 7;
  sm.prevByte = 3;
  ASSERT_EQ(lz.Init(1124, 1, 16, 2), kOk);
  EXPECT_EQ(lz.hash.bits, 16);
  EXPECT_EQ(lz.hash.ways, 2);
  ASSERT_NE(lz.hash.table2, nullptr);
  ASSERT_NE(lz.hash.table3, nullptr);
  ASSERT_NE(lz.optimal.nodes, nullptr);
  ASSERT_NE(lz.optimal.candidates, nullptr);
  ASSERT_NE(lz.hash.mainAlloc, nullptr);
  EXPECT_EQ(lz.tree.sons, nullptr);  // only asked for with binaryTree
  const auto table = reinterpret_cast<uintptr_t>(lz.hash.mainTable);
  const auto alloc = reinterpret_cast<uintptr_t>(lz.hash.mainAlloc);
  // The unsigned difference also fails if the table lies before its allocation, since it would
  // wrap to a huge value. With 2 ways and 2^16 rows, the last entry is index 131071.
  EXPECT_EQ(table % 64, 0u);
  EXPECT_LT(table - alloc, 64u);
  EXPECT_EQ(lz.hash.mainTable[2 * 65536 - 1], 0u);  // the whole table fits the allocation
  ExpectFirstValues(lz);
  EXPECT_EQ(sm.state, 0);  // the model was reset with it
  EXPECT_EQ(sm.prevByte, 256);

  // What the parsers leave behind is undone by Reset, the window's part too.
  lz.pos = 100;
  lz.chunkEnd = 200;
  lz.rep[2] = 5;
  lz.lazy.missCount = 3;
  lz.lazy.posCount = 2000;
  lz.lazy.pending = 1;
  lz.lazy.sets[1].count = 4;
  lz.greedy.set.count = 3;
  lz.optimal.candidateCount = 77;
  sm.state = 9;
  lz.Reset();
  ExpectFirstValues(lz);
  EXPECT_EQ(sm.state, 0);

  lz.Release();
  EXPECT_EQ(lz.window, nullptr);
  EXPECT_EQ(lz.hash.mainAlloc, nullptr);
  EXPECT_EQ(lz.hash.mainTable, nullptr);
  EXPECT_EQ(lz.optimal.nodes, nullptr);
}

TEST(LzCompressorStorage, TreeLevelGetsTheTree) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzCompressor lz;
  lz.model = &sm;
  // The hash gets 12 bits here, so the 15 tree bits can only follow from the window size.
  ASSERT_EQ(lz.Init(0x10000, 1, 12, 1, true), kOk);
  ASSERT_NE(lz.tree.sons, nullptr);
  ASSERT_NE(lz.tree.nodes, nullptr);
  // Heads: half as many as window bytes (2^15 for 64 KB), all empty at first.
  EXPECT_EQ(lz.tree.bits, 15);
  for (uint32_t h = 0; h < (1u << lz.tree.bits); ++h) ASSERT_EQ(lz.tree.heads[h], kTreeNone) << h;
}

TEST(LzCompressorStorage, HashShapeThatCannotBeAllocatedFails) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzCompressor lz;
  lz.model = &sm;
  EXPECT_EQ(lz.Init(0x8000, 1, -1, 1), kErrNoMemory);
  EXPECT_EQ(lz.window, nullptr);
  EXPECT_EQ(lz.hash.table2, nullptr);
  // Runs on the object the failed call left, with no Release between.
  EXPECT_EQ(lz.Init(0x8000, 1, 40, 1), kErrNoMemory);
  EXPECT_EQ(lz.hash.mainAlloc, nullptr);
}

}  // namespace
}  // namespace nza
