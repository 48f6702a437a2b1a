// Large zero-filled blocks, of both kinds (pages at first touch, pages in
// place): zeros throughout, aligned, writable end to end, and several alive
// at once without overlapping, on both sides of a huge page's size.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace nza::platform {
namespace {

void CheckBlocks(void* (*allocate)(size_t)) {
  const size_t sizes[] = {1, 4096 + 8, (size_t{3} << 20) + 5, size_t{8} << 20};
  void* blocks[4] = {};
  for (int i = 0; i < 4; ++i) {
    const size_t n = sizes[i];
    blocks[i] = allocate(n);
    ASSERT_NE(blocks[i], nullptr) << n;
    auto* p = static_cast<uint8_t*>(blocks[i]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << n;
    // Zeros at the start, the middle and the very last byte.
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[n / 2], 0);
    EXPECT_EQ(p[n - 1], 0);
    std::memset(p, 0xA0 + i, n);
  }
  for (int i = 0; i < 4; ++i) {
    const auto* p = static_cast<const uint8_t*>(blocks[i]);
    EXPECT_EQ(p[0], 0xA0 + i);
    EXPECT_EQ(p[sizes[i] - 1], 0xA0 + i);
  }
  for (void* b : blocks) FreeLarge(b);
}

TEST(AllocateLarge, BlocksAreZeroAlignedAndIndependent) { CheckBlocks(AllocateLarge); }

TEST(AllocateTable, BlocksAreZeroAlignedAndIndependent) { CheckBlocks(AllocateTable); }

// A table freed and taken again (as every block's engine does) is zero again.
TEST(AllocateTable, ATableTakenAgainIsZero) {
  const size_t n = size_t{4} << 20;
  for (int round = 0; round < 3; ++round) {
    auto* p = static_cast<uint8_t*>(AllocateTable(n));
    ASSERT_NE(p, nullptr);
    for (size_t at = 0; at < n; at += 4096) ASSERT_EQ(p[at], 0) << round << " " << at;
    EXPECT_EQ(p[n - 1], 0);
    std::memset(p, 0x5A, n);
    FreeLarge(p);
  }
}

TEST(AllocateLarge, FreeingNullDoesNothing) { FreeLarge(nullptr); }

TEST(AllocateLarge, ImpossibleSizeGivesNull) {
  EXPECT_EQ(AllocateLarge(SIZE_MAX - 16), nullptr);
  EXPECT_EQ(AllocateTable(SIZE_MAX - 16), nullptr);
}

}  // namespace
}  // namespace nza::platform
