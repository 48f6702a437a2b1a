#include "coder/local_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/memory_streams.h"

namespace nza {
namespace {

using test::MemoryStreams;

// One operation of a mixed stream: coded bits, bit trees and direct bits.
struct Op {
  uint32_t kind;   // 0 coded bit, 1 tree, 2 direct bits, 3 long direct bits
  uint32_t width;  // direct bit count, or tree levels (3, 4, 6 or 8, the trees decoded by selection)
  uint32_t value;
};

// A RangeCoder over the chunks of io, reading with chunk capacity size.
struct Reader {
  std::vector<uint8_t> ra, rb;
  RangeCoder rc;
  Reader(MemoryStreams& io, uint32_t size) : ra(size < 64 ? 64 : size), rb(ra.size()) {
    io.Rewind();
    rc.Init(&io, ra.data(), rb.data(), size, 2);
  }
};

// The local decoder gives the values RangeCoder gives, and every Store()
// hands back the state single reads leave: interval, cursors, fetches and the
// waiting direct bits, whatever the chunk size (chunks of a few bytes put a
// chunk end inside most read-ahead words).
TEST(LocalDecoder, AgreesWithTheRangeCoderAndStoresItsState) {
  for (uint32_t chunk : {1u, 3u, 5u, 6u, 9u, 64u, 4096u}) {
    std::mt19937 rng(chunk);
    std::vector<Op> ops;
    for (int i = 0; i < 6000; ++i) {
      constexpr uint32_t kTreeLevels[] = {3, 4, 6, 8};
      const uint32_t kind = rng() % 4;
      const uint32_t width = kind == 3 ? 17 + rng() % 16 : kind == 1 ? kTreeLevels[rng() % 4] : rng() % 17;
      const uint32_t value = kind == 3 ? static_cast<uint32_t>(rng() & ((uint64_t{1} << width) - 1))
                                       : static_cast<uint32_t>(rng() & ((1u << width) - 1));
      const uint32_t treeValue = kind == 1 ? static_cast<uint32_t>(rng() % (1u << width)) : 0;
      ops.push_back({kind, width, kind == 0 ? value & 1 : kind == 1 ? treeValue : value});
    }
    MemoryStreams io;
    {
      std::vector<uint8_t> ra(chunk), rb(chunk);
      RangeCoder e;
      e.Init(&io, ra.data(), rb.data(), chunk, 1);
      std::vector<uint32_t> probs(256, kProbInit);
      for (const Op& op : ops) {
        if (op.kind == 0) e.EncodeBit(probs[0], op.value);
        if (op.kind == 1) e.EncodeTree(probs.data(), static_cast<int>(op.width), op.value);
        if (op.kind >= 2) e.WriteBitsLong(op.width, op.value);
      }
      e.Flush();
    }
    MemoryStreams io2 = io;
    Reader plain(io, chunk);
    Reader local(io2, chunk);
    std::vector<uint32_t> probsPlain(256, kProbInit), probsLocal(256, kProbInit);
    size_t i = 0;
    while (i < ops.size()) {
      LocalDecoder d(local.rc);
      for (size_t stop = i + 1 + rng() % 40; i < ops.size() && i < stop; ++i) {
        const Op& op = ops[i];
        uint32_t want = 0;
        uint32_t got = 0;
        if (op.kind == 0) {
          want = plain.rc.DecodeBit(probsPlain[0]);
          got = d.Bit(probsLocal[0]);
        } else if (op.kind == 1) {
          want = plain.rc.DecodeTree(probsPlain.data(), static_cast<int>(op.width));
          switch (op.width) {
            case 3: got = d.TreeSelect<3>(probsLocal.data()); break;
            case 4: got = d.TreeSelect<4>(probsLocal.data()); break;
            case 6: got = d.TreeSelect<6>(probsLocal.data()); break;
            default: got = d.TreeSelect<8>(probsLocal.data()); break;
          }
        } else if (op.kind == 2) {
          want = plain.rc.ReadBits(op.width);
          got = d.ReadBits(op.width);
        } else {
          want = plain.rc.ReadBitsLong(op.width);
          got = d.ReadBitsLong(op.width);
        }
        ASSERT_EQ(want, op.value) << "chunk " << chunk << " op " << i;
        ASSERT_EQ(got, op.value) << "chunk " << chunk << " op " << i;
      }
      d.Store();
      const RangeCoder& a = plain.rc;
      const RangeCoder& b = local.rc;
      ASSERT_EQ(b.range, a.range) << "chunk " << chunk << " op " << i;
      ASSERT_EQ(b.code, a.code);
      ASSERT_EQ(b.rcCount, a.rcCount);
      ASSERT_EQ(b.rcPtr - b.rcBuffer, a.rcPtr - a.rcBuffer);
      ASSERT_EQ(b.bcCount, a.bcCount) << "chunk " << chunk << " op " << i;
      ASSERT_EQ(b.bcPtr - b.bcBuffer, a.bcPtr - a.bcBuffer);
      ASSERT_EQ(b.bitCount, a.bitCount);
      const uint32_t waiting = (1u << a.bitCount) - 1;
      ASSERT_EQ(b.bitBuffer & waiting, a.bitBuffer & waiting);
      ASSERT_EQ(b.dryA, a.dryA);
      ASSERT_EQ(b.dryB, a.dryB);
    }
    EXPECT_EQ(probsLocal, probsPlain);
    EXPECT_FALSE(local.rc.Overrun()) << chunk;
  }
}

}  // namespace
}  // namespace nza
