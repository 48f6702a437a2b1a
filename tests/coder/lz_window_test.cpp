#include "coder/lz_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "common/error_codes.h"

namespace nza {
namespace {

TEST(LzWindow, InitClampsTheWindowSize) {
  struct Case {
    uint32_t dictSize;
    uint32_t windowSize;
  };
  const Case cases[] = {{0, 0x8000},        {1124, 0x8000},          {0x8000, 0x8000},
                        {0x8001, 0x8001},   {0x20000000, 0x20000000}, {0x20000001, 0x20000000},
                        {0xFFFFFFFF, 0x20000000}};
  for (const auto& c : cases) {
    SymbolModel sm;
    ASSERT_EQ(sm.InitTables(), 0);
    LzWindow lz;
    lz.model = &sm;
    ASSERT_EQ(lz.Init(c.dictSize), kOk);
    EXPECT_EQ(lz.windowSize, c.windowSize) << c.dictSize;
    // The window and its 8 spare bytes are there and start out as zeros.
    EXPECT_EQ(lz.window[0], 0);
    EXPECT_EQ(lz.window[c.windowSize + 7], 0);
  }
}

TEST(LzWindow, PutBytesInPiecesThatNeverCrossTheEnd) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  LzWindow lz;
  lz.model = &sm;
  ASSERT_EQ(lz.Init(0x10000), kOk);
  std::vector<uint8_t> data(20000);
  std::iota(data.begin(), data.end(), 0);
  for (auto& b : data) b = static_cast<uint8_t>(b * 7 + (&b - data.data()) / 251);
  lz.pos = lz.windowSize - 100;
  sm.prevByte = 42;
  lz.rep[0] = 9;
  // The spare bytes past the end stay untouched: pieces stop at the end.
  lz.window[lz.windowSize] = 0xEE;
  lz.PutBytes(data.data(), 20000);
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
