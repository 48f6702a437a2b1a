#include "engine/residual_coder.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/error_codes.h"
#include "engine/delta_filter.h"
#include "engine/filter_set.h"
#include "engine/raw_codecs.h"
#include "tests/engine/engine_rig.h"

namespace nza {
namespace {

using test::Bytes;
using test::CoderRig;
using test::MemoryStreams;

// One token of the residual stream: a literal byte, or a run given by its slot
// and extra value.
struct Token {
  bool run;
  uint32_t value;  // literal byte, or slot
  uint32_t extra;
};
Token Lit(uint32_t v) { return {false, v, 0}; }
Token RunOf(uint32_t slot, uint32_t extra) { return {true, slot, extra}; }

// Writes a block of the given length and tokens the way the format lays it out.
void WriteTokens(SymbolModel& m, uint32_t length, const std::vector<Token>& tokens) {
  RangeCoder& rc = *m.coder;
  ASSERT_EQ(m.EnsureResidualTable(), kOk);
  WriteBlockLength(rc, length);
  uint32_t prev = 0;
  for (const Token& t : tokens) {
    rc.EncodeBit(m.residualFlag, t.run ? 1 : 0);
    if (t.run) {
      rc.EncodeTree(m.residualSlot, 4, t.value);
      rc.WriteBitsLong(kRunSlotBits[t.value], t.extra);
    } else {
      rc.EncodeTree(m.residualProbs + prev * 256, 8, t.value);
      prev = t.value;
    }
  }
}

Bytes Repeat(std::initializer_list<std::pair<uint8_t, size_t>> parts) {
  Bytes b;
  for (auto [v, n] : parts) b.insert(b.end(), n, v);
  return b;
}

TEST(ResidualCoder, TokensOfExamples) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<Token> tokens;
  };
  std::vector<Token> eleven(11, Lit(7));
  std::vector<Token> fourLiterals(4, Lit(9));
  const Case cases[] = {
      {"ten repeats are literals", Repeat({{7, 11}}), eleven},
      {"eleven repeats are one run", Repeat({{5, 1}, {7, 1}, {7, 11}}), {Lit(5), Lit(7), RunOf(0, 0)}},
      // 200 equal bytes: a literal, then runs of 130 (r' 120: slot 14, extra 22)
      // and 69 (r' 59: slot 12, extra 9).
      {"200-byte run", Repeat({{1, 1}, {2, 200}, {3, 1}}), {Lit(1), Lit(2), RunOf(14, 22), RunOf(12, 9), Lit(3)}},
      // No run at the first position, nor when fewer than four bytes remain.
      {"run from the start", Repeat({{4, 20}}), {Lit(4), RunOf(6, 1)}},
      {"four bytes", Repeat({{9, 4}}), fourLiterals},
      {"run up to the end", Repeat({{0, 1}, {8, 15}}), {Lit(0), Lit(8), RunOf(3, 0)}},
  };
  for (const auto& c : cases) {
    MemoryStreams got, want;
    {
      CoderRig enc(got, 1);
      ASSERT_EQ(ResidualEncode(enc.model, c.data.data(), static_cast<uint32_t>(c.data.size())), kOk);
      EXPECT_NE(enc.model.residualProbs, nullptr);
      enc.coder.Flush();
    }
    {
      CoderRig enc(want, 1);
      WriteTokens(enc.model, static_cast<uint32_t>(c.data.size()), c.tokens);
      enc.coder.Flush();
    }
    EXPECT_EQ(MemoryStreams::Joined(got.a), MemoryStreams::Joined(want.a)) << c.name;
    EXPECT_EQ(MemoryStreams::Joined(got.b), MemoryStreams::Joined(want.b)) << c.name;

    CoderRig dec(got, 2);
    Bytes out(c.data.size());
    uint32_t n = 0;
    ASSERT_EQ(ResidualDecode(dec.model, out.data(), &n, static_cast<uint32_t>(out.size())), kOk) << c.name;
    EXPECT_EQ(n, c.data.size());
    EXPECT_EQ(out, c.data) << c.name;
  }
}

TEST(ResidualCoder, BlocksShareProbabilitiesButNotPrev) {
  // Several blocks in one stream, each starting from prev = 0 while the
  // probabilities run on.
  const std::vector<Bytes> blocks = {test::StereoPcm(600, 1), Repeat({{3, 300}, {4, 2}}), test::RandomBytes(777, 2),
                                     Bytes{}, test::Image24(100, 10, 3)};
  MemoryStreams io;
  {
    CoderRig enc(io, 1);
    for (const auto& b : blocks) ASSERT_EQ(ResidualEncode(enc.model, b.data(), static_cast<uint32_t>(b.size())), kOk);
    enc.coder.Flush();
  }
  CoderRig dec(io, 2);
  EXPECT_EQ(dec.model.residualProbs, nullptr);
  for (const auto& b : blocks) {
    Bytes out(4000, 0xAA);
    uint32_t n = 0;
    ASSERT_EQ(ResidualDecode(dec.model, out.data(), &n, 4000), kOk);
    ASSERT_EQ(n, b.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), b);
  }
  EXPECT_FALSE(dec.coder.Overrun());
}

TEST(ResidualCoder, DamagedBlocksAreRejected) {
  struct Case {
    const char* name;
    uint32_t length;
    std::vector<Token> tokens;
    uint32_t capacity;
  };
  const Case cases[] = {
      {"run at the start", 20, {RunOf(0, 0)}, 100},
      {"run past the end", 12, {Lit(1), RunOf(1, 0)}, 100},
      {"slot 15 past the end", 100, {Lit(1), RunOf(15, 63)}, 1000},
      {"length above capacity", 101, {}, 100},
  };
  for (const auto& c : cases) {
    MemoryStreams io;
    {
      CoderRig enc(io, 1);
      WriteTokens(enc.model, c.length, c.tokens);
      enc.coder.Flush();
    }
    CoderRig dec(io, 2);
    Bytes out(c.capacity);  // exactly sized: writes past it are caught by the sanitizers
    uint32_t n = 0;
    EXPECT_EQ(ResidualDecode(dec.model, out.data(), &n, c.capacity), kErrDamaged) << c.name;
  }
  // Slot 15, which the encoder never writes, is accepted where it fits: 130 + 63 + 10 bytes.
  MemoryStreams io;
  {
    CoderRig enc(io, 1);
    WriteTokens(enc.model, 204, {Lit(6), RunOf(15, 63)});
    enc.coder.Flush();
  }
  CoderRig dec(io, 2);
  Bytes out(204);
  uint32_t n = 0;
  ASSERT_EQ(ResidualDecode(dec.model, out.data(), &n, 204), kOk);
  EXPECT_EQ(out, Bytes(204, 6));
}

TEST(ResidualCoder, DeltaBlocksDecodeInOnePass) {
  // Blocks filtered and coded the way the block layer does it, decoded
  // straight into the original bytes; all share one stream. Short blocks are
  // not filtered, and channel counts need not divide the length.
  struct Case {
    Bytes data;
    uint32_t channels;
  };
  Bytes withRuns = test::StereoPcm(400, 4);
  withRuns.insert(withRuns.begin() + 700, 300, 0x42);
  const Case cases[] = {
      {test::StereoPcm(3000, 1), 4},      {test::StereoPcm(1001, 2), 2},  {test::Image24(61, 17, 3), 3},
      {withRuns, 4},                      {test::RandomBytes(5000, 5), 1}, {test::RandomBytes(1003, 6), 32},
      {Repeat({{9, 2000}, {1, 1}}), 12}, {test::RandomBytes(511, 7), 3},  {test::Image24(200, 5, 8), 16},
  };
  MemoryStreams io;
  {
    CoderRig enc(io, 1);
    FilterSet filters;
    for (const auto& c : cases) {
      Bytes filtered = c.data;
      const uint32_t n = static_cast<uint32_t>(filtered.size());
      ASSERT_EQ(DeltaEncode(filters, filtered.data(), n, c.channels), kOk);
      ASSERT_EQ(ResidualEncode(enc.model, filtered.data(), n), kOk);
    }
    enc.coder.Flush();
  }
  CoderRig dec(io, 2);
  for (const auto& c : cases) {
    Bytes out(c.data.size());  // exactly sized: writes past it are caught by the sanitizers
    uint32_t n = 0;
    const uint32_t capacity = static_cast<uint32_t>(out.size());
    ASSERT_EQ(ResidualDeltaDecode(dec.model, out.data(), &n, capacity, c.channels), kOk) << c.channels;
    ASSERT_EQ(n, c.data.size());
    EXPECT_EQ(out, c.data) << c.data.size() << " bytes, " << c.channels << " channels";
  }
  EXPECT_FALSE(dec.coder.Overrun());
}

}  // namespace
}  // namespace nza
