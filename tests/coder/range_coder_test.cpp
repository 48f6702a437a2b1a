#include "coder/range_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/memory_streams.h"

namespace nza {
namespace {

using test::MemoryStreams;

struct Encoder {
  MemoryStreams io;
  std::vector<uint8_t> ra, rb;
  RangeCoder rc;
  explicit Encoder(uint32_t size = 64) : ra(size), rb(size) { rc.Init(&io, ra.data(), rb.data(), size, 1); }
};

struct Decoder {
  std::vector<uint8_t> ra, rb;
  RangeCoder rc;
  Decoder(MemoryStreams& io, uint32_t size) : ra(size < 64 ? 64 : size), rb(ra.size()) {
    io.Rewind();
    rc.Init(&io, ra.data(), rb.data(), size, 2);
  }
};

TEST(RangeCoderStreams, EmptyRunGivesSixAndTwoZeroBytes) {
  Encoder e;
  e.rc.Flush();
  ASSERT_EQ(e.io.a.size(), 1u);
  ASSERT_EQ(e.io.b.size(), 1u);
  EXPECT_EQ(e.io.a[0], std::vector<uint8_t>(6, 0));
  EXPECT_EQ(e.io.b[0], std::vector<uint8_t>(2, 0));
}

TEST(RangeCoderStreams, DirectBitVectors) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // (n, value) through WriteBitsLong
    std::vector<uint8_t> streamB;
  };
  const Case cases[] = {
      {{{5, 9}}, {0x48, 0x00}},
      {{{8, 0xA5}}, {0xA5, 0x00, 0x00}},  // a whole byte leaves nothing waiting
      {{{0, 0}, {3, 5}}, {0xA0, 0x00}},
      {{{21, 0x1ABCDE}}, {0xD5, 0xE6, 0xF0, 0x00}},  // 5 high bits, then 16
      {{{32, 0xDEADBEEF}}, {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00}},
      {{{1, 1}, {16, 0xFFFF}, {7, 0}}, {0xFF, 0xFF, 0x80, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    Encoder e;
    for (auto [n, v] : c.writes) e.rc.WriteBitsLong(n, v);
    e.rc.Flush();
    EXPECT_EQ(MemoryStreams::Joined(e.io.b), c.streamB);
  }
}

TEST(RangeCoderStreams, EightWaitingBitsGoOutAtOnce) {
  Encoder e;
  e.rc.WriteBits(3, 1);
  e.rc.WriteBits(5, 2);
  EXPECT_EQ(e.rc.bitCount, 0u);
  EXPECT_EQ(e.rc.bcCount, 1u);
  EXPECT_EQ(e.rb[0], 0x22);
}

TEST(RangeCoderStreams, ReadBitsMirrorsWriteBits) {
  Encoder e(64);
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t n = rng() % 33;
    const uint32_t v = n == 32 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng()) & ((1u << n) - 1);
    writes.emplace_back(n, v);
    e.rc.WriteBitsLong(n, v);
  }
  e.rc.Flush();
  EXPECT_GT(e.io.b.size(), 10u);  // many full chunks of 64 bytes
  Decoder d(e.io, 64);
  for (auto [n, v] : writes) ASSERT_EQ(d.rc.ReadBitsLong(n), v) << n;
  EXPECT_EQ(d.rc.ReadBits(0), 0u);
  EXPECT_FALSE(d.rc.Overrun());
}

TEST(RangeCoderStreams, CarryRunsThroughHeldBackBytes) {
  Encoder e;
  RangeCoder& rc = e.rc;
  rc.low = 0x12FFFFFF;  // top byte 0x12 becomes the cache, then three 0xFF bytes are held back
  rc.ShiftLow();
  rc.ShiftLow();
  rc.ShiftLow();
  rc.ShiftLow();
  EXPECT_EQ(rc.cache, 0x12);
  EXPECT_EQ(rc.cacheSize, 4u);
  EXPECT_EQ(rc.rcCount, 1u);  // only the initial zero byte is out
  rc.low = 0x134000000ull;    // a carry and the next top byte 0x34
  rc.ShiftLow();
  rc.Flush();
  EXPECT_EQ(MemoryStreams::Joined(e.io.a),
            (std::vector<uint8_t>{0x00, 0x13, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(RangeCoderStreams, CarryFromCodedBitsIntoHeldBackRun) {
  // Drive the interval so that its top byte is 0xFF and then code a 0 bit
  // whose bound overflows low: the 0xFF run turns into zeros and the cached
  // byte grows by one.
  Encoder e;
  RangeCoder& rc = e.rc;
  rc.low = 0x7FFFFFFF;
  rc.ShiftLow();                 // cache 0x7F
  rc.low = 0xFFFFFF00;
  rc.ShiftLow();                 // held back: 0xFF
  EXPECT_EQ(rc.cacheSize, 2u);
  rc.low = 0xFFFF0000u;
  rc.range = 0x01000000;
  uint32_t p = 4000;             // bound = 0x1000 * 4000 = 0xFA0000
  rc.EncodeBit(p, 0);            // low = 0xFFFF0000 + 0xFA0000 overflows 32 bits
  EXPECT_EQ(rc.low >> 32, 0u);   // normalisation shifted the carry out already
  rc.Flush();
  const auto a = MemoryStreams::Joined(e.io.a);
  ASSERT_GE(a.size(), 4u);
  EXPECT_EQ(a[0], 0x00);
  EXPECT_EQ(a[1], 0x80);  // 0x7F plus the carry
  EXPECT_EQ(a[2], 0x00);  // the held-back 0xFF after the carry
}

TEST(RangeCoderStreams, ExtremeProbabilitiesNeedOneNormalisation) {
  for (uint32_t start : {31u, 4064u}) {
    for (uint32_t bit : {0u, 1u}) {
      Encoder e;
      e.rc.range = 0x01000000;  // the smallest range between bits
      uint32_t p = start;
      e.rc.EncodeBit(p, bit);
      EXPECT_GE(e.rc.range, 0x01000000u) << start << " " << bit;
    }
  }
}

// Codes a long sequence of bits against a few adapting probabilities, with
// direct bits interleaved, and decodes it across many small chunks.
TEST(RangeCoderStreams, RoundTripAcrossChunks) {
  for (uint32_t chunk : {1u, 5u, 64u, 4096u}) {
    Encoder e(chunk);
    std::mt19937 rng(chunk);
    std::vector<uint32_t> probsE(16, kProbInit);
    std::vector<uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t which = rng() % 16;
      // Skewed sources drive the probabilities to both ends of their range.
      const uint32_t bit = (rng() % 100) < which * 6 ? 1 : 0;
      bits.push_back(which | (bit << 8));
      e.rc.EncodeBit(probsE[which], bit);
      if (i % 97 == 0) e.rc.WriteBits(7, i & 127);
    }
    uint32_t tree = 0x2A;
    e.rc.EncodeTree(probsE.data(), 4, tree & 15);
    e.rc.Flush();
    Decoder d(e.io, chunk);
    std::vector<uint32_t> probsD(16, kProbInit);
    for (size_t i = 0; i < bits.size(); ++i) {
      ASSERT_EQ(d.rc.DecodeBit(probsD[bits[i] & 15]), bits[i] >> 8) << "chunk " << chunk << " bit " << i;
      if (i % 97 == 0) {
        ASSERT_EQ(d.rc.ReadBits(7), i & 127);
      }
    }
    EXPECT_EQ(d.rc.DecodeTree(probsD.data(), 4), tree & 15);
    EXPECT_EQ(probsD, probsE);
    EXPECT_FALSE(d.rc.Overrun()) << chunk;
  }
}

TEST(RangeCoderStreams, ProbabilitiesStayInsideTheirBounds) {
  uint32_t up = kProbInit, down = kProbInit;
  Encoder e;
  for (int i = 0; i < 1000; ++i) {
    e.rc.EncodeBit(up, 1);
    e.rc.EncodeBit(down, 0);
  }
  EXPECT_EQ(up, 4064u);
  EXPECT_EQ(down, 31u);
}

TEST(RangeCoderStreams, DecoderSkipsTheLeadingZeroAndReadsCodeBigEndian) {
  MemoryStreams io;
  io.a.push_back({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
  io.b.push_back({0x00});
  Decoder d(io, 64);
  EXPECT_EQ(d.rc.code, 0x11223344u);
  EXPECT_EQ(d.rc.rcCount, 5u);
  EXPECT_FALSE(d.rc.Overrun());
}

TEST(RangeCoderStreams, RunningOutOfChunksIsAnOverrun) {
  // A complete stream: the early fetch after its last byte finds nothing,
  // which is no overrun until a byte beyond the end is actually taken.
  MemoryStreams io;
  io.a.push_back({0x00, 0x00, 0x00, 0x00, 0x00});
  io.b.push_back({0xAB});
  Decoder d(io, 64);
  EXPECT_FALSE(d.rc.Overrun());
  EXPECT_EQ(d.rc.ReadBits(8), 0xABu);
  EXPECT_FALSE(d.rc.Overrun());
  EXPECT_EQ(d.rc.ReadBits(8), 0u);  // zeros beyond the end, flagged
  EXPECT_TRUE(d.rc.Overrun());

  MemoryStreams empty;
  Decoder none(empty, 64);
  EXPECT_TRUE(none.rc.Overrun());

  MemoryStreams tooLong;  // a chunk longer than the buffer
  tooLong.a.push_back(std::vector<uint8_t>(100, 0));
  tooLong.b.push_back({0});
  Decoder bad(tooLong, 64);
  EXPECT_TRUE(bad.rc.Overrun());
}

}  // namespace
}  // namespace nza
