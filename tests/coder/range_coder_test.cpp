#include <gtest/gtest.h>

#include <vector>

#include "coder/range_coder.h"

namespace nza {
namespace {

struct MemoryStreams : IOCallBack {
  std::vector<std::vector<uint8_t>> a, b;
  size_t ra = 0, rb = 0;
  int ReadRC(uint8_t* buf, uint32_t cap, uint32_t* len) override { return Take(a, ra, buf, cap, len); }
  int ReadBC(uint8_t* buf, uint32_t cap, uint32_t* len) override { return Take(b, rb, buf, cap, len); }
  int WriteRC(const uint8_t* buf, uint32_t len) override { a.emplace_back(buf, buf + len); return 0; }
  int WriteBC(const uint8_t* buf, uint32_t len) override { b.emplace_back(buf, buf + len); return 0; }
  static int Take(std::vector<std::vector<uint8_t>>& s, size_t& r, uint8_t* buf, uint32_t cap, uint32_t* len) {
    *len = 0;
    if (r >= s.size()) return 0;
    if (s[r].size() > cap) return -96;
    std::copy(s[r].begin(), s[r].end(), buf);
    *len = static_cast<uint32_t>(s[r].size());
    ++r;
    return 0;
  }
};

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
