// Repeat check: what counts as a repeat at a repeat distance and through the
// main table, where the window position ends up, and the entries a kept
// piece leaves in the main table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/data_kind.h"
#include "lz/match_finder.h"
#include "tests/lz/lz_harness.h"

namespace nza::lztest {
namespace {

constexpr int kChannels = kChannelsFirst + 1;

struct Checker {
  MemoryStreams io;
  LzSide side;
  LzCompressor& lz = side.lz;
  explicit Checker(uint32_t dictSize = 0x40000, int32_t ways = 1) { side.Start(io, 1, dictSize, ways); }

  // Positions in [from, to) named by any main-table slot.
  std::set<uint32_t> Named(uint32_t from, uint32_t to) const {
    std::set<uint32_t> s;
    const size_t entries = (size_t{1} << lz.hash.bits) * static_cast<size_t>(lz.hash.ways);
    for (size_t k = 0; k < entries; ++k) {
      const uint32_t p = lz.hash.mainTable[k] & lzmf::kPosMask;
      if (lz.hash.mainTable[k] != 0 && p >= from && p < to) s.insert(p);
    }
    return s;
  }
};

// A piece whose first `equal` bytes are those at src, then different bytes;
// the byte at offset 65 is made to agree with the source or not.
Bytes PieceFrom(const Bytes& window, uint32_t src, uint32_t equal, uint32_t size, bool byte65Agrees) {
  Bytes p = RandomBytes(size, 41);
  for (uint32_t k = 0; k < equal && k < size; ++k) p[k] = window[src + k];
  if (equal < size && p[equal] == window[src + equal]) p[equal] ^= 0x5A;
  if (equal < 65 && size > 65) {
    if (byte65Agrees) {
      p[65] = window[src + 65];
    } else if (p[65] == window[src + 65]) {
      p[65] ^= 0x33;
    }
  }
  return p;
}

TEST(RepeatCheck, CopyOfDataFarBackIsFoundThroughTheMainTable) {
  Checker c;
  const Bytes old = RandomBytes(110000, 42);
  c.lz.LzEncode(old.data(), 110000, 1);
  const Bytes piece(old.begin() + 10000, old.begin() + 10000 + 8192);  // 100000 bytes back
  EXPECT_EQ(c.lz.CheckRepeat(piece.data(), 8192, kRandom), 2);
  EXPECT_EQ(c.lz.pos, 110000u);
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), c.lz.window + 110000));

  const Bytes fresh = RandomBytes(8192, 43);
  EXPECT_EQ(c.lz.CheckRepeat(fresh.data(), 8192, kRandom), 1);
  EXPECT_EQ(c.lz.pos, 118192u);
}

struct RepeatCase {
  uint32_t equal;
  bool byte65Agrees;
  int answer;
};

class AtRepeatDistance : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(AtRepeatDistance, NeedsMoreThan64BytesAndByte65) {
  const RepeatCase& rc = GetParam();
  Checker c;
  const Bytes prefix = RandomBytes(5000, 44);
  c.lz.PutBytes(prefix.data(), 5000);
  c.lz.rep[2] = 3000;  // source at 2000
  const Bytes piece = PieceFrom(prefix, 2000, rc.equal, 200, rc.byte65Agrees);
  EXPECT_EQ(c.lz.CheckRepeat(piece.data(), 200, kRandom), rc.answer);
  EXPECT_EQ(c.lz.pos, rc.answer == 2 ? 5000u : 5200u);
}

// 66 equal bytes are needed: the byte at offset 65 is tested before measuring.
INSTANTIATE_TEST_SUITE_P(Lengths, AtRepeatDistance,
                         ::testing::Values(RepeatCase{64, true, 1}, RepeatCase{65, false, 1}, RepeatCase{66, true, 2},
                                           RepeatCase{72, true, 2}, RepeatCase{63, true, 1}));

class ThroughMainTable : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(ThroughMainTable, SixtyFourBytesCount) {
  const RepeatCase& rc = GetParam();
  Checker c;
  const Bytes prefix = RandomBytes(5000, 45);
  c.lz.PutBytes(prefix.data(), 5000);
  c.lz.hash.mainTable[size_t{c.lz.HashMain(2000)} * c.lz.hash.ways] = c.lz.MakeEntry(2000);
  const Bytes piece = PieceFrom(prefix, 2000, rc.equal, 300, rc.byte65Agrees);
  EXPECT_EQ(c.lz.CheckRepeat(piece.data(), 300, kChannels), rc.answer);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ThroughMainTable,
                         ::testing::Values(RepeatCase{64, true, 2}, RepeatCase{64, false, 1}, RepeatCase{63, true, 1},
                                           RepeatCase{100, true, 2}));

TEST(RepeatCheck, PieceShorterThan64NeverCounts) {
  Checker c;
  const Bytes prefix = RandomBytes(5000, 46);
  c.lz.PutBytes(prefix.data(), 5000);
  c.lz.rep[0] = 3000;
  c.lz.hash.mainTable[size_t{c.lz.HashMain(2000)} * c.lz.hash.ways] = c.lz.MakeEntry(2000);
  const Bytes piece(prefix.begin() + 2000, prefix.begin() + 2063);
  EXPECT_EQ(c.lz.CheckRepeat(piece.data(), 63, kRandom), 1);
  const Bytes longer(prefix.begin() + 2000, prefix.begin() + 2100);
  // The only copy it can reach is the 63-byte piece just before it.
  EXPECT_EQ(c.lz.CheckRepeat(longer.data(), 100, kRandom), 1);
  ASSERT_EQ(c.lz.pos, 5000u + 63 + 100);
  EXPECT_EQ(c.lz.CheckRepeat(longer.data(), 100, kRandom), 2);
}

TEST(RepeatCheck, NothingInsideThePieceItselfIsUsable) {
  Checker c;
  const Bytes prefix = RandomBytes(100, 47);
  c.lz.PutBytes(prefix.data(), 100);
  const Bytes piece = RandomBytes(8192, 48);
  ASSERT_EQ(c.lz.CheckRepeat(piece.data(), 8192, kChannels), 1);
  // The piece's bytes and entries are now at 100..8291. Checked again at the
  // same position, every entry names a position inside the stretch.
  c.lz.pos = 100;
  c.lz.rep[0] = 0;
  EXPECT_EQ(c.lz.CheckRepeat(piece.data(), 8192, kChannels), 1);
  // From just after it, the same entries are usable.
  EXPECT_EQ(c.lz.CheckRepeat(piece.data(), 8192, kChannels), 2);
  EXPECT_EQ(c.lz.pos, 8292u);
}

struct EntryCase {
  int kind;
  uint32_t stride;
  size_t count;
  bool shifts;
};

class KeptPieceEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(KeptPieceEntries, SparseMainTableEntriesOnly) {
  const EntryCase& ec = GetParam();
  Checker c(0x40000, 8);
  const Bytes prefix = RandomBytes(100, 49);
  c.lz.PutBytes(prefix.data(), 100);
  const Bytes piece = RandomBytes(8192, 50);
  std::copy(piece.begin(), piece.end(), c.lz.window + 100);
  uint32_t* first = c.lz.hash.mainTable + size_t{c.lz.HashMain(100)} * 8;
  first[0] = 50;  // older entries naming prefix positions
  first[1] = 60;
  ASSERT_EQ(c.lz.CheckRepeat(piece.data(), 8192, ec.kind), 1);
  EXPECT_EQ(c.lz.pos, 8292u);
  const std::set<uint32_t> named = c.Named(100, 8292);
  for (uint32_t p : named) EXPECT_EQ((p - 100) % ec.stride, 0u) << p;
  if (ec.shifts) {
    EXPECT_EQ(named.size(), ec.count);
  } else {
    // Every offset was written to slot 0; a bucket shared by two shows the later one.
    EXPECT_LE(named.size(), ec.count);
    for (uint32_t off = 0; off < 8192; off += ec.stride) {
      const uint32_t e = c.lz.hash.mainTable[size_t{c.lz.HashMain(100 + off)} * 8];
      EXPECT_TRUE(named.count(e & lzmf::kPosMask) && (e & lzmf::kPosMask) >= 100 + off) << off;
    }
  }
  EXPECT_EQ(first[0], c.lz.MakeEntry(100));
  EXPECT_EQ(first[1], ec.shifts ? 50u : 60u);
  for (size_t k = 0; k < 65536; ++k) {
    ASSERT_EQ(c.lz.hash.table2[k], 0u);
    ASSERT_EQ(c.lz.hash.table3[k], 0u);
  }
}

// Random: offsets 0, 5, .., 8190 (1639) pushed into their buckets, none lost
// with 8 ways. Channels: offsets 0, 2, .., 8190 (4096) written over slot 0.
INSTANTIATE_TEST_SUITE_P(Kinds, KeptPieceEntries,
                         ::testing::Values(EntryCase{kRandom, 5, 1639, true}, EntryCase{kChannels, 2, 4096, false}));

// A piece of 8192 bytes across the end of a 32 KB window: 3000 bytes before
// the wrap, 5192 after it. Where the piece repeats older window data decides
// the answer; on 2 the window must again hold what a decoder holds there, so
// that the LZ coding of the piece meets only the older bytes.
enum class RepeatAt { Nowhere, FirstStretch, SecondStretch };

struct WrapCase {
  RepeatAt where;
  int answer;
};

std::string WrapCaseName(const ::testing::TestParamInfo<WrapCase>& info) {
  static const char* const kNames[] = {"RepeatNowhere", "RepeatInFirstStretch", "RepeatInSecondStretch"};
  return kNames[static_cast<int>(info.param.where)];
}

class PieceAcrossTheWindowEnd : public ::testing::TestWithParam<WrapCase> {};

TEST_P(PieceAcrossTheWindowEnd, IsCheckedAsTwoStretches) {
  const WrapCase& wc = GetParam();
  constexpr uint32_t kWindow = 0x8000;
  constexpr uint32_t kBefore = 3000;  // bytes of the piece before the wrap
  constexpr uint32_t kStart = kWindow - kBefore;
  Checker c(kWindow, 8);
  const Bytes old = RandomBytes(kStart, 51);
  c.lz.PutBytes(old.data(), kStart);
  ASSERT_EQ(c.lz.pos, kStart);
  c.lz.hash.mainTable[size_t{c.lz.HashMain(20000)} * c.lz.hash.ways] = c.lz.MakeEntry(20000);
  Bytes piece = RandomBytes(8192, 52);
  if (wc.where == RepeatAt::FirstStretch) std::copy(old.begin() + 20000, old.begin() + 20000 + kBefore, piece.begin());
  if (wc.where == RepeatAt::SecondStretch) {
    std::copy(old.begin() + 20000, old.begin() + 20000 + 8192 - kBefore, piece.begin() + kBefore);
  }
  const Bytes before(c.lz.window, c.lz.window + kWindow);

  EXPECT_EQ(c.lz.CheckRepeat(piece.data(), 8192, kRandom), wc.answer);
  Bytes expected = before;
  std::copy(piece.begin(), piece.begin() + kBefore, expected.begin() + kStart);
  if (wc.answer == 1) {
    std::copy(piece.begin() + kBefore, piece.end(), expected.begin());
    EXPECT_EQ(c.lz.pos, 8192u - kBefore);
  } else {
    EXPECT_EQ(c.lz.pos, kStart);
  }
  // The first stretch holds the piece's own bytes, where LZ coding of the
  // piece writes them again; everything else is as it was or as kept.
  const Bytes after(c.lz.window, c.lz.window + kWindow);
  for (uint32_t k = 0; k < kWindow; ++k) ASSERT_EQ(after[k], expected[k]) << "window byte " << k;
  // Entries made for a first stretch without a repeat stay.
  EXPECT_EQ(c.Named(kStart, kWindow).size(), wc.where == RepeatAt::FirstStretch ? 0u : 600u);
}

INSTANTIATE_TEST_SUITE_P(Stretches, PieceAcrossTheWindowEnd,
                         ::testing::Values(WrapCase{RepeatAt::Nowhere, 1}, WrapCase{RepeatAt::FirstStretch, 2},
                                           WrapCase{RepeatAt::SecondStretch, 2}),
                         WrapCaseName);

}  // namespace
}  // namespace nza::lztest
