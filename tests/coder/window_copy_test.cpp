#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coder/window_copy.h"

namespace nza {
namespace {

// Every source offset from 40 behind to 40 ahead of the destination and every
// length up to 70 (the short cases, the 8/16/32-byte pieces and their edges,
// runs of every short period, sources ahead that overlap) against a plain
// forward byte loop. Bytes around the copy must stay untouched.
TEST(WindowCopy, MatchesAForwardByteCopy) {
  constexpr int kDst = 100;
  std::vector<uint8_t> base(256);
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i * 37 + 11);
  for (int offset = -40; offset <= 40; ++offset) {
    for (uint32_t len = 1; len <= 70; ++len) {
      std::vector<uint8_t> want = base;
      for (uint32_t k = 0; k < len; ++k) want[kDst + k] = want[kDst + offset + k];
      std::vector<uint8_t> got = base;
      CopyMatch(got.data() + kDst, got.data() + kDst + offset, len);
      ASSERT_EQ(got, want) << "offset " << offset << " length " << len;
    }
  }
}

TEST(WindowCopy, DisjointCopiesWriteExactlyTheLength) {
  for (uint32_t len = 0; len <= 80; ++len) {
    std::vector<uint8_t> from(len + 1, 0xAB);
    std::vector<uint8_t> to(len + 16, 0x11);
    for (uint32_t k = 0; k < len; ++k) from[k] = static_cast<uint8_t>(k + 1);
    CopyDisjoint(to.data(), from.data(), len);
    for (uint32_t k = 0; k < len; ++k) ASSERT_EQ(to[k], k + 1) << len;
    for (uint32_t k = len; k < to.size(); ++k) ASSERT_EQ(to[k], 0x11) << len;
  }
}

}  // namespace
}  // namespace nza
