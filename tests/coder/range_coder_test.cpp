#include <gtest/gtest.h>

#include <vector>

#include "coder/range_coder.h"
#include "tests/support/memory_streams.h"

namespace nza {
namespace {

using test::MemoryStreams;

TEST(RangeCoder, EmptyRunGivesSixAndTwoZeroBytes) {
  MemoryStreams io;
  std::vector<uint8_t> ra(64), rb(64);
  RangeCoder rc;
  rc.Init(&io, ra.data(), rb.data(), 64, 1);
  rc.Flush();
  ASSERT_EQ(io.a.size(), 1u);
  ASSERT_EQ(io.b.size(), 1u);
  EXPECT_EQ(io.a[0], std::vector<uint8_t>(6, 0));
  EXPECT_EQ(io.b[0], std::vector<uint8_t>(2, 0));
}

TEST(RangeCoder, WriteBitsFlushVector) {
  MemoryStreams io;
  std::vector<uint8_t> ra(64), rb(64);
  RangeCoder rc;
  rc.Init(&io, ra.data(), rb.data(), 64, 1);
  rc.WriteBits(5, 9);
  rc.Flush();
  EXPECT_EQ(io.b[0], (std::vector<uint8_t>{0x48, 0x00}));
}

}  // namespace
}  // namespace nza
