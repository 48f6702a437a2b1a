/*
 * Checks the adaptive symbol coder bit by bit, then as a whole. Slot and price tables are verified
 * first, then single symbols are encoded and read back through the very probabilities they should
 * have used, and last a shuffled mix of symbols goes through SymbolReader. Slots and flags travel
 * as range-coded bits, extra bits as direct bits in stream B. Encoder and decoder each own a model
 * that adapts with the coded bits, so reads must follow the order of the writes with the same
 * probabilities. In these tests L is a match's length minus one.
 */
#include "coder/symbol_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "coder/slot_tables.h"
#include "tests/coder/coder_harness.h"
#include "tests/coder/symbol_reader.h"
#include "tests/support/memory_streams.h"

namespace nza {
namespace {

using coder_test::CoderRig;
using coder_test::ReadSymbol;
using coder_test::SymbolReader;
using test::MemoryStreams;

TEST(SymbolModelTables, BitPrices) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  // The listed prices equal 128 * log2(512 / (k + 0.5)), rounded down, so 128 units are one bit.
  // For k = 0 that is 128 * 10 = 1280, and for k = 255 it is 128.36, giving 128.
  const std::pair<int, uint32_t> expected[] = {
      {0, 1280}, {1, 1077}, {2, 982}, {3, 920}, {7, 779}, {63, 385}, {127, 256}, {255, 128},
      {256, 127}, {383, 53}, {500, 4}, {506, 1}, {507, 1}, {508, 1}, {509, 0}, {510, 0}, {511, 0}};
  for (auto [k, v] : expected) EXPECT_EQ(sm.price[k], v) << "k = " << k;
  for (int k = 1; k < 512; ++k) EXPECT_LE(sm.price[k], sm.price[k - 1]) << k;
}

TEST(SymbolModelTables, SlotTablesAreContiguous) {
  // Each slot begins where the previous one ends; the last slot of the
  // 64-slot table reaches past the largest window distance.
  auto check = [](const uint32_t* base, const uint8_t* bits, int count, uint32_t lastEnd) {
    for (int s = 1; s < count; ++s) EXPECT_EQ(base[s], base[s - 1] + (1u << bits[s - 1])) << s;
    EXPECT_EQ(base[count - 1] + (1u << bits[count - 1]) - 1, lastEnd);
  };
  check(kLenBase, kLenBits, 15, 129);
  check(kDist2Base, kDist2Bits, 8, 63);
  // The table reaches 2047, but a match with L = 2 may only use distances up to 2046: 2047 is what
  // the end marker sends.
  check(kDist3Base, kDist3Bits, 16, 2047);
  check(kDistBase, kDistBits, 64, 536870971);
  EXPECT_EQ(LenSlotOf(129), 14u);
  EXPECT_EQ(LenSlotOf(1), 0u);
  EXPECT_EQ(Dist2SlotOf(63), 7u);
  EXPECT_EQ(Dist3SlotOf(2046), 15u);
  EXPECT_EQ(DistSlotOf(kMaxDistance), 63u);
  EXPECT_EQ(DistSlotOf(268435515), 62u);
  EXPECT_EQ(DistSlotOf(268435516), 63u);
}

TEST(SymbolModelTables, ResetRestoresEveryProbability) {
  SymbolModel sm;
  ASSERT_EQ(sm.InitTables(), 0);
  // Called before Reset so that the null check at the end sees the table being dropped, not merely
  // never made.
  ASSERT_EQ(sm.EnsureResidualTable(), 0);
  for (auto& f : sm.flags) f.isMatch = f.isNewMatch = f.isLongRep = 7;
  sm.residualFlag = 7;
  for (auto& p : sm.residualSlot) p = 7;
  for (auto& row : sm.repIndex) for (auto& p : row) p = 7;
  for (auto& row : sm.distSlot) for (auto& p : row) p = 7;
  for (auto& p : sm.dist3Slot) p = 7;
  for (auto& p : sm.dist2Slot) p = 7;
  for (auto& p : sm.lenSlot) p = 7;
  for (int i = 0; i < kLiteralRows * 256; ++i) sm.literalProbs[i] = 7;
  sm.state = 33;
  sm.prevByte = 4;
  const uint32_t price5 = sm.price[5];
  sm.Reset();
  size_t count = 0;
  auto expect = [&](uint32_t p) { EXPECT_EQ(p, kProbInit); ++count; };
  for (auto& f : sm.flags) { expect(f.isMatch); expect(f.isNewMatch); expect(f.isLongRep); }
  expect(sm.residualFlag);
  for (auto p : sm.residualSlot) expect(p);
  for (auto& row : sm.repIndex) for (auto p : row) expect(p);
  for (auto& row : sm.distSlot) for (auto p : row) expect(p);
  for (auto p : sm.dist3Slot) expect(p);
  for (auto p : sm.dist2Slot) expect(p);
  for (auto p : sm.lenSlot) expect(p);
  // Ties the test to the model's layout: adding, removing or resizing one of these arrays changes
  // the total.
  EXPECT_EQ(count, 762u);
  for (int i = 0; i < kLiteralRows * 256; ++i) ASSERT_EQ(sm.literalProbs[i], kProbInit);
  EXPECT_EQ(sm.state, 0);
  EXPECT_EQ(sm.prevByte, 256);
  // Reset drops the residual table, so EnsureResidualTable has to run again before it is used. The
  // price table is no adaptive state and survives.
  EXPECT_EQ(sm.residualProbs, nullptr);
  EXPECT_EQ(sm.price[5], price5);
}

// Encodes with a fresh model, then reads the bits back one probability at a
// time with another fresh model: this checks exactly which bits, through
// which probabilities, each symbol produced.
struct Recording {
  MemoryStreams io;
  CoderRig enc{&io, 1, 64};
  std::unique_ptr<CoderRig> dec;
  // Must run before rc() or sm(), as dec is null until then. The decoder is built only here
  // because its construction already takes the first code bytes from the stream, which must be
  // flushed and rewound by then.
  void Finish() {
    enc.rc.Flush();
    io.Rewind();
    dec = std::make_unique<CoderRig>(&io, 2, 64);
  }
  RangeCoder& rc() { return dec->rc; }
  SymbolModel& sm() { return dec->sm; }
};

// Lengths up to 129 take one slot from 0 to 14. Longer ones send slot 15, then a 0 bit for each
// further 129 and a closing 1, then the rest as a plain length. For L = 1000, seven times 129 is
// 903, so six 0 bits and a 1 go out, and the remaining 97 is slot 13 (base 66) with extra 31.
TEST(SymbolCoding, LengthBits) {
  struct Case {
    uint32_t L;
    uint32_t escapeZeros;  // ~0u: no escape
    uint32_t slot;
    uint32_t extraBits;
    uint32_t extra;
  };
  const Case cases[] = {
      {1, ~0u, 0, 0, 0},     {5, ~0u, 4, 0, 0},    {6, ~0u, 5, 1, 0},     {7, ~0u, 5, 1, 1},
      {97, ~0u, 13, 5, 31},  {129, ~0u, 14, 5, 31}, {130, 0, 0, 0, 0},    {258, 0, 14, 5, 31},
      {259, 1, 0, 0, 0},     {1000, 6, 13, 5, 31},  {8192, 62, 12, 4, 15},
  };
  for (const auto& c : cases) {
    Recording r;
    r.enc.sm.EncodeLength(c.L);
    r.Finish();
    SymbolModel& sm = r.sm();
    if (c.escapeZeros != ~0u) {
      ASSERT_EQ(r.rc().DecodeTree(sm.lenSlot, 4), 15u) << c.L;
      // The escape bit has its own probability at index 16, just past the nodes 1 to 15 of the
      // 4-bit slot tree.
      for (uint32_t z = 0; z < c.escapeZeros; ++z) ASSERT_EQ(r.rc().DecodeBit(sm.lenSlot[16]), 0u) << c.L;
      ASSERT_EQ(r.rc().DecodeBit(sm.lenSlot[16]), 1u) << c.L;
    }
    EXPECT_EQ(r.rc().DecodeTree(sm.lenSlot, 4), c.slot) << c.L;
    EXPECT_EQ(r.rc().ReadBits(c.extraBits), c.extra) << c.L;
    EXPECT_EQ(r.rc().ReadBits(8), 0u);  // nothing else went to stream B
    EXPECT_FALSE(r.rc().Overrun());
  }
}

// The length picks the slot tree: L = 1 has 3-bit slots, L = 2 has 4-bit slots, and longer matches
// have 6-bit slots with separate rows for L = 3, 4, 5 and for 6 upwards. This is why the length
// must be known before the distance can be read.
TEST(SymbolCoding, DistanceBits) {
  struct Case {
    uint32_t L;
    uint32_t d;
    uint32_t slot;
    uint32_t extraBits;
    uint32_t extra;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 0},          {1, 5, 3, 1, 1},        {1, 63, 7, 5, 31},
      {2, 3, 1, 1, 1},          {2, 1024, 15, 10, 0},   {2, 2046, 15, 10, 1022},
      {3, 3, 2, 0, 0},          {4, 7, 4, 1, 1},        {5, 65596, 39, 15, 0},
      {200, 1048635, 46, 18, 262143}, {3, 536870911, 63, 28, 268435395},
  };
  for (const auto& c : cases) {
    Recording r;
    r.enc.sm.EncodeDistance(c.d, c.L);
    r.Finish();
    SymbolModel& sm = r.sm();
    uint32_t slot;
    if (c.L == 1) slot = r.rc().DecodeTree(sm.dist2Slot, 3);
    else if (c.L == 2) slot = r.rc().DecodeTree(sm.dist3Slot, 4);
    else slot = r.rc().DecodeTree(sm.distSlot[std::min(c.L, 6u) - 3], 6);
    EXPECT_EQ(slot, c.slot) << c.d;
    // For distance 536870911 the extra value is 0xFFFFFC3: 12 bits 0xFFF, then 16 bits 0xFFC3.
    if (c.extraBits > 16) {  // high part first, then 16 bits
      EXPECT_EQ(r.rc().ReadBits(c.extraBits - 16), c.extra >> 16) << c.d;
      EXPECT_EQ(r.rc().ReadBits(16), c.extra & 0xFFFF) << c.d;
    } else {
      EXPECT_EQ(r.rc().ReadBits(c.extraBits), c.extra) << c.d;
    }
    EXPECT_FALSE(r.rc().Overrun());
  }
}

// The end marker is coded as a match with L = 2 and distance 2047, one more than a real match of
// that length may use. It advances the state like a match but leaves prevByte alone.
TEST(SymbolCoding, EndMarkerBits) {
  Recording r;
  r.enc.sm.state = 5;
  r.enc.sm.EncodeEndMarker();
  EXPECT_EQ(r.enc.sm.state, ((5 << 2) | 1) & 63);
  EXPECT_EQ(r.enc.sm.prevByte, 256);
  r.Finish();
  SymbolModel& sm = r.sm();
  RangeCoder& rc = r.rc();
  EXPECT_EQ(rc.DecodeBit(sm.flags[5].isMatch), 1u);
  EXPECT_EQ(rc.DecodeBit(sm.flags[5].isNewMatch), 1u);
  // Tree nodes start at 1 and continue at 2 * node + bit, so the bits 0, 0, 0, 1 visit 1, 2, 4, 8
  // and give slot 1, which is L = 2.
  const int lenPath[] = {1, 2, 4, 8};
  const uint32_t lenBits[] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rc.DecodeBit(sm.lenSlot[lenPath[i]]), lenBits[i]);
  const int distPath[] = {1, 3, 7, 15};
  for (int i : distPath) EXPECT_EQ(rc.DecodeBit(sm.dist3Slot[i]), 1u);
  // Slot 15 has base 1024 and ten extra bits, all ones here: 1024 + 1023 = 2047. They fill 0xFF
  // and the top of 0xC0; the last byte comes from Flush.
  EXPECT_EQ(MemoryStreams::Joined(r.io.b), (std::vector<uint8_t>{0xFF, 0xC0, 0x00}));
}

TEST(SymbolCoding, FlagBitsAndRepIndexPerKind) {
  // state 9 on entry; each kind's flags and the repeat index tree.
  for (uint32_t i = 0; i < 4; ++i) {
    Recording r;
    r.enc.sm.state = 9;
    r.enc.sm.EncodeRepMatch(i, 1);
    // The state keeps the last three symbol kinds, two bits each: 9 becomes 36 + 3 = 39. The flags
    // below are still read with 9, since a symbol is coded in the state before it.
    EXPECT_EQ(r.enc.sm.state, ((9 << 2) | 3) & 63);
    r.Finish();
    SymbolModel& sm = r.sm();
    EXPECT_EQ(r.rc().DecodeBit(sm.flags[9].isMatch), 1u);
    EXPECT_EQ(r.rc().DecodeBit(sm.flags[9].isNewMatch), 0u);
    EXPECT_EQ(r.rc().DecodeBit(sm.flags[9].isLongRep), 1u);
    EXPECT_EQ(r.rc().DecodeBit(sm.repIndex[9][1]), i >> 1);
    // The second node depends on the first bit: index 2 sends 1 at node 1, then 0 at node 3.
    EXPECT_EQ(r.rc().DecodeBit(sm.repIndex[9][2 + (i >> 1)]), i & 1);
  }
  Recording r;
  r.enc.sm.state = 9;
  r.enc.sm.EncodeShortRep();
  EXPECT_EQ(r.enc.sm.state, ((9 << 2) | 2) & 63);
  r.Finish();
  EXPECT_EQ(r.rc().DecodeBit(r.sm().flags[9].isMatch), 1u);
  EXPECT_EQ(r.rc().DecodeBit(r.sm().flags[9].isNewMatch), 0u);
  EXPECT_EQ(r.rc().DecodeBit(r.sm().flags[9].isLongRep), 0u);
}

TEST(SymbolCoding, FirstLiteralUsesRowOfNoPreviousByte) {
  Recording r;
  r.enc.sm.EncodeLiteral(0xC3);
  r.enc.sm.EncodeLiteral(0x11);
  EXPECT_EQ(r.enc.sm.prevByte, 0x11);
  EXPECT_EQ(r.enc.sm.state, 0);
  // Row 256 adapted along the path of 0xC3, row 0xC3 along that of 0x11.
  EXPECT_NE(r.enc.sm.LiteralRow(256)[1], kProbInit);
  // Coding a literal passes through node 1 of its row, so that entry tells whether a row was used.
  // Row 0 must stay fresh, because having no previous byte differs from a previous byte of 0.
  EXPECT_NE(r.enc.sm.LiteralRow(0xC3)[1], kProbInit);
  EXPECT_EQ(r.enc.sm.LiteralRow(0)[1], kProbInit);
  r.Finish();
  SymbolModel& sm = r.sm();
  EXPECT_EQ(r.rc().DecodeBit(sm.flags[0].isMatch), 0u);
  EXPECT_EQ(r.rc().DecodeTree(sm.LiteralRow(256), 8), 0xC3u);
}

// Every symbol kind with lengths and distances of every slot, encoded and
// decoded through the model's own encoders and decoders.
TEST(SymbolCoding, RoundTripOfAllSlots) {
  MemoryStreams io;
  CoderRig enc(&io, 1, 100);
  std::mt19937 rng(3);
  struct Sym {
    SymbolKind kind;
    // For a match a is the distance and b is L; for a repeat match a is the repeat index and b is
    // L; for a literal a is the byte.
    uint32_t a, b;
  };
  std::vector<Sym> syms;
  // Distances stay within 63, the most that L = 1 can code.
  for (uint32_t L = 1; L <= 700; ++L) syms.push_back({kKindMatch, static_cast<uint32_t>(1 + rng() % 63), L});
  for (uint32_t s = 0; s < 8; ++s) syms.push_back({kKindMatch, kDist2Base[s] + (1u << kDist2Bits[s]) - 1, 1});
  // Capped at 2046, because 2047 with L = 2 would be the end marker.
  for (uint32_t s = 0; s < 16; ++s) syms.push_back({kKindMatch, std::min(kDist3Base[s] + (1u << kDist3Bits[s]) - 1, 2046u), 2});
  for (uint32_t s = 0; s < 64; ++s) {
    syms.push_back({kKindMatch, kDistBase[s], 3 + s % 5});
    // The last slot ends at 536870971, beyond the largest distance, hence the cap.
    syms.push_back({kKindMatch, std::min(kDistBase[s] + (1u << kDistBits[s]) - 1, kMaxDistance), 3 + s % 300});
  }
  for (int k = 0; k < 300; ++k) {
    syms.push_back({kKindLiteral, static_cast<uint32_t>(rng() & 255), 0});
    syms.push_back({kKindRepMatch, static_cast<uint32_t>(rng() % 4), static_cast<uint32_t>(1 + rng() % 400)});
    syms.push_back({kKindShortRep, 0, 0});
  }
  // Mixing the kinds makes the symbols run through many different states and previous bytes. No
  // window is involved, so repeat matches need no earlier match.
  std::shuffle(syms.begin(), syms.end(), rng);
  for (const auto& s : syms) {
    if (s.kind == kKindLiteral) enc.sm.EncodeLiteral(static_cast<uint8_t>(s.a));
    else if (s.kind == kKindMatch) enc.sm.EncodeMatch(s.a, s.b);
    else if (s.kind == kKindShortRep) enc.sm.EncodeShortRep();
    else enc.sm.EncodeRepMatch(s.a, s.b);
  }
  enc.rc.Flush();
  CoderRig dec(&io, 2, 100);
  SymbolReader reader(dec.rc, dec.sm);
  for (size_t k = 0; k < syms.size(); ++k) {
    const auto& s = syms[k];
    const ReadSymbol got = reader.Next();
    ASSERT_EQ(got.kind, s.kind) << k;
    if (s.kind == kKindLiteral || s.kind == kKindShortRep) {
      ASSERT_EQ(got.a, s.kind == kKindLiteral ? s.a : 0) << k;
    } else {
      ASSERT_EQ(got.a, s.a) << k;
      ASSERT_EQ(got.L, s.b) << k;
    }
  }
  EXPECT_EQ(dec.sm.state, enc.sm.state);
  EXPECT_FALSE(reader.Overrun());
}

// After the escape, the escape slot itself is an ordinary slot: base 130 and
// 6 extra bits on top of the 129 of each escape bit. Our encoder never writes
// it (it uses slots 0..14 there), another encoder of the format may.
TEST(SymbolCoding, EscapeSlotAfterTheEscapeAddsItsBase) {
  struct Case {
    uint32_t zeros;  // escape bits 0 before the closing 1
    uint32_t extra;  // the 6 extra bits of slot 15
  };
  for (const Case c : {Case{0, 0}, Case{0, 63}, Case{2, 17}}) {
    MemoryStreams io;
    CoderRig enc(&io, 1, 64);
    enc.rc.EncodeTree(enc.sm.lenSlot, 4, 15);
    for (uint32_t z = 0; z < c.zeros; ++z) enc.rc.EncodeBit(enc.sm.lenSlot[16], 0);
    enc.rc.EncodeBit(enc.sm.lenSlot[16], 1);
    enc.rc.EncodeTree(enc.sm.lenSlot, 4, 15);
    enc.rc.WriteBits(6, c.extra);
    enc.rc.Flush();
    CoderRig dec(&io, 2, 64);
    SymbolReader reader(dec.rc, dec.sm);
    // Two 0 bits and extra 17 give 129 * 3 + 130 + 17 = 534. With no 0 bits and extra 0 the result
    // is 259, a length the model's encoder writes as one 0 bit, the 1 and slot 0.
    EXPECT_EQ(reader.Length(), 129 * (c.zeros + 1) + 130 + c.extra) << c.zeros << " " << c.extra;
    EXPECT_FALSE(reader.Overrun());
  }
}

TEST(SymbolCoding, LengthsNoStreamHoldsAreInvalid) {
  // An escape chain longer than any window stops early.
  {
    MemoryStreams io;
    CoderRig enc(&io, 1, 4096);
    enc.rc.EncodeTree(enc.sm.lenSlot, 4, 15);
    // No closing 1 is written, so the reader has to give up by itself once the sum of the 129s
    // grows too large.
    for (uint32_t k = 0; k < kMaxWindowBytes / 129 + 10; ++k) enc.rc.EncodeBit(enc.sm.lenSlot[16], 0);
    enc.rc.Flush();
    CoderRig dec(&io, 2, 4096);
    SymbolReader reader(dec.rc, dec.sm);
    EXPECT_EQ(reader.Length(), kInvalidLength);
  }
}

}  // namespace
}  // namespace nza
