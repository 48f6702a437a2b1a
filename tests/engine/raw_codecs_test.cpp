#include "engine/raw_codecs.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/error_codes.h"
#include "tests/engine/engine_rig.h"

namespace nza {
namespace {

using test::Bytes;
using test::CoderRig;
using test::MemoryStreams;

TEST(StoredBlock, LengthFieldsAndBytes) {
  const Bytes data = test::RandomBytes(65536, 31);
  MemoryStreams io;
  {
    CoderRig enc(io, 1);
    EncodeStored(enc.coder, data.data(), 65536);
    enc.coder.Flush();
  }
  {
    CoderRig dec(io, 2);
    EXPECT_EQ(dec.coder.ReadBits(5), 1u);  // bits 20..16 of 65536
    EXPECT_EQ(dec.coder.ReadBits(16), 0u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(dec.coder.ReadBits(8), data[i]);
  }
  CoderRig dec(io, 2);
  Bytes out(65536);
  uint32_t n = 0;
  ASSERT_EQ(DecodeStored(dec.coder, out.data(), &n, 65536), kOk);
  EXPECT_EQ(n, 65536u);
  EXPECT_EQ(out, data);
}

TEST(StoredBlock, EmptyAndOverlongBlocks) {
  MemoryStreams io;
  {
    CoderRig enc(io, 1);
    WriteBlockLength(enc.coder, 0);
    enc.coder.WriteBits(8, 0xAB);
    WriteBlockLength(enc.coder, 101);
    enc.coder.Flush();
  }
  CoderRig dec(io, 2);
  Bytes out(100, 0x55);
  uint32_t n = 7;
  ASSERT_EQ(DecodeStored(dec.coder, out.data(), &n, 100), kOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(dec.coder.ReadBits(8), 0xABu);  // nothing was read for the empty block
  EXPECT_EQ(DecodeStored(dec.coder, out.data(), &n, 100), kErrDamaged);
  EXPECT_EQ(out, Bytes(100, 0x55));
}

// The stored bytes are the same stream B, chunk for chunk, as eight direct
// bits written for each byte, whatever the bit offset, across chunk ends,
// and with direct bits following.
TEST(StoredBlock, SameStreamAsEightBitsPerByte) {
  const uint32_t lengths[] = {8, 9, 4095, 4097, 9001};
  for (uint32_t offset = 0; offset < 8; ++offset) {
    MemoryStreams bulk;
    MemoryStreams bytewise;
    {
      CoderRig a(bulk, 1);
      CoderRig b(bytewise, 1);
      for (uint32_t length : lengths) {
        const Bytes data = test::RandomBytes(length, 3 + length + offset);
        if (offset) a.coder.WriteBits(offset, 1), b.coder.WriteBits(offset, 1);
        EncodeStored(a.coder, data.data(), length);
        WriteBlockLength(b.coder, length);
        for (uint8_t v : data) b.coder.WriteBits(8, v);
        a.coder.WriteBits(3, 5);
        b.coder.WriteBits(3, 5);
      }
      a.coder.Flush();
      b.coder.Flush();
    }
    EXPECT_EQ(bulk.b, bytewise.b) << "offset " << offset;
  }
}

// Stored bytes start at any bit position of stream B (after the block code
// and length, and whatever direct bits came before) and may cross chunks:
// every offset 0..7 with lengths around the 8-byte steps and the 4 KB chunk
// size, each block followed by more direct bits that must read back intact.
TEST(StoredBlock, AnyBitOffsetAndChunkCrossings) {
  const uint32_t lengths[] = {1, 7, 8, 9, 15, 16, 17, 4095, 4096, 4097, 9001};
  for (uint32_t offset = 0; offset < 8; ++offset) {
    MemoryStreams io;
    std::vector<Bytes> blocks;
    {
      CoderRig enc(io, 1);
      for (uint32_t length : lengths) {
        blocks.push_back(test::RandomBytes(length, 7 + length + offset));
        if (offset) enc.coder.WriteBits(offset, (1u << offset) - 1);
        EncodeStored(enc.coder, blocks.back().data(), length);
        enc.coder.WriteBits(3, 5);
      }
      enc.coder.Flush();
    }
    CoderRig dec(io, 2);
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (offset) {
        ASSERT_EQ(dec.coder.ReadBits(offset), (1u << offset) - 1);
      }
      Bytes out(blocks[b].size() + 8, 0xEE);
      uint32_t n = 0;
      ASSERT_EQ(DecodeStored(dec.coder, out.data(), &n, static_cast<uint32_t>(blocks[b].size())), kOk);
      ASSERT_EQ(n, blocks[b].size());
      EXPECT_EQ(Bytes(out.begin(), out.begin() + n), blocks[b]) << "offset " << offset << " length " << n;
      EXPECT_EQ(Bytes(out.begin() + n, out.end()), Bytes(8, 0xEE));
      ASSERT_EQ(dec.coder.ReadBits(3), 5u) << "offset " << offset << " length " << n;
    }
    EXPECT_FALSE(dec.coder.Overrun());
  }
}

// The literal block as an encoder would write it: row 8 for the first byte,
// then the row of the previous byte's high nibble.
void WriteLiteralBlock(SymbolModel& m, const Bytes& data) {
  WriteBlockLength(*m.coder, static_cast<uint32_t>(data.size()));
  uint32_t context = 8;
  for (uint8_t b : data) {
    m.coder->EncodeTree(m.LiteralRow(static_cast<int32_t>(context)), 8, b);
    context = b >> 4;
  }
}

TEST(LiteralBlock, RowsFollowTheHighNibble) {
  MemoryStreams io;
  {
    CoderRig enc(io, 1);
    WriteLiteralBlock(enc.model, {0x41, 0x99});
    enc.coder.Flush();
  }
  CoderRig dec(io, 2);
  dec.model.prevByte = 0x30;  // whatever came before, the first byte uses row 8
  Bytes out(2);
  uint32_t n = 0;
  ASSERT_EQ(DecodeLiteralBlock(dec.model, out.data(), &n, 2), kOk);
  EXPECT_EQ(out, (Bytes{0x41, 0x99}));
  EXPECT_NE(dec.model.LiteralRow(8)[1], kProbInit);
  EXPECT_NE(dec.model.LiteralRow(4)[1], kProbInit);  // 0x99 after 0x41
  for (int row : {0, 3, 9, 256}) EXPECT_EQ(dec.model.LiteralRow(row)[1], kProbInit) << row;
  EXPECT_EQ(dec.model.prevByte, 0x30);  // literal blocks leave the LZ context alone
}

TEST(LiteralBlock, RoundTripAndOverlong) {
  Bytes data = test::EnglishText(5000);
  const Bytes noise = test::RandomBytes(3000, 32);
  data.insert(data.end(), noise.begin(), noise.end());
  MemoryStreams io;
  {
    CoderRig enc(io, 1);
    WriteLiteralBlock(enc.model, data);
    WriteLiteralBlock(enc.model, Bytes(301, 1));
    enc.coder.Flush();
  }
  CoderRig dec(io, 2);
  Bytes out(data.size());
  uint32_t n = 0;
  ASSERT_EQ(DecodeLiteralBlock(dec.model, out.data(), &n, static_cast<uint32_t>(out.size())), kOk);
  EXPECT_EQ(out, data);
  Bytes small(300);
  EXPECT_EQ(DecodeLiteralBlock(dec.model, small.data(), &n, 300), kErrDamaged);
}

}  // namespace
}  // namespace nza
