#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "coder/lz_window.h"
#include "common/error_codes.h"
#include "tests/coder/coder_harness.h"
#include "tests/support/memory_streams.h"

namespace nza {
namespace {

using coder_test::CoderRig;
using test::MemoryStreams;
using coder_test::SymbolWriter;

// One encoding session and, after Finish, a decoder over the same streams.
struct Session {
  uint32_t windowSize;
  uint32_t chunk;
  MemoryStreams io;
  CoderRig enc;
  SymbolWriter w;
  std::unique_ptr<CoderRig> dec;

  explicit Session(uint32_t window = 0x8000, uint32_t chunkSize = 256)
      : windowSize(window), chunk(chunkSize), enc(&io, 1, chunkSize, window), w(enc.sm, window) {}

  void Finish() {
    enc.rc.Flush();
    io.Rewind();
    dec = std::make_unique<CoderRig>(&io, 2, chunk, windowSize);
  }
  LzWindow& lz() { return dec->lz; }
  // Decodes one block; returns its result and appends the bytes to got.
  int Decode(std::vector<uint8_t>& got, uint32_t capacity = 1 << 20) {
    std::vector<uint8_t> out(capacity);
    uint32_t len = 0xDEAD;
    const int r = dec->lz.DecodeBlock(out.data(), &len, capacity);
    if (r == kOk) got.insert(got.end(), out.begin(), out.begin() + len);
    return r;
  }
};

TEST(LzDecodeBlock, EndMarkerAloneYieldsNothing) {
  Session s;
  for (uint8_t v : {1, 2, 3}) s.w.Literal(v);
  s.w.End();
  s.w.End();
  s.Finish();
  std::vector<uint8_t> got;
  ASSERT_EQ(s.Decode(got), kOk);
  const int32_t stateAfterFirst = s.dec->sm.state;
  EXPECT_EQ(stateAfterFirst & 3, 1);  // the end marker counts as a match
  ASSERT_EQ(s.Decode(got), kOk);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(s.lz().pos, 3u);
  EXPECT_EQ(s.dec->sm.prevByte, 3);
  EXPECT_EQ(s.dec->sm.state, ((stateAfterFirst << 2) | 1) & 63);
}

TEST(LzDecodeBlock, RunFromDistanceOne) {
  Session s;
  s.w.Literal(0x41);
  s.w.Match(1, 10);
  s.w.End();
  s.Finish();
  std::vector<uint8_t> got;
  ASSERT_EQ(s.Decode(got), kOk);
  EXPECT_EQ(got, std::vector<uint8_t>(11, 0x41));
  EXPECT_EQ(s.lz().rep[0], 1u);
  EXPECT_EQ(s.dec->sm.prevByte, 0x41);
}

// Fills a window exactly, then keeps going across the wrap inside one block,
// and uses the distances that name the window's first and last index.
TEST(LzDecodeBlock, WindowFillWrapAndEdgeDistances) {
  Session s;
  std::mt19937 rng(11);
  auto literals = [&](uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) s.w.Literal(static_cast<uint8_t>(rng()));
  };
  // Block 1: exactly one window's worth, so pos wraps to 0 at its very end.
  literals(1000);
  while (s.w.pos != 0) {
    const uint32_t left = s.windowSize - s.w.pos;
    if (left > 300) s.w.Match(1 + rng() % 900, 4 + rng() % 250);
    else literals(left);
  }
  s.w.End();
  // Block 2 at pos 0..: distance == pos copies from index 0, distance pos + 1
  // (left in rep[0] by a match that reads the window's last bytes) from its end.
  literals(20);
  s.w.Match(20, 5);                 // from index 0
  const uint32_t p = s.w.pos;
  s.w.Match(p + 3, 2);              // from windowSize - 3
  s.w.ShortRep();                   // rep[0] = pos + 1: from windowSize - 1
  literals(300);
  // Block 3 runs over the end of the window and wraps inside the block.
  s.w.End();
  while (s.w.pos < s.windowSize - 700) {
    const uint32_t d = 1 + rng() % 30000, len = 100 + rng() % 150;
    if (s.w.CanCopy(d, len)) s.w.Match(d, len);
    else literals(1);
  }
  literals(s.windowSize - s.w.pos - 200);
  s.w.Match(5000, 200);             // ends exactly at the window's end
  EXPECT_EQ(s.w.pos, 0u);
  literals(333);
  s.w.Match(1000, 77);              // source behind the wrap, in the window's last bytes
  s.w.End();
  s.Finish();

  std::vector<uint8_t> got;
  for (int b = 0; b < 3; ++b) {
    ASSERT_EQ(s.Decode(got), kOk) << b;
    if (b == 0) {
      EXPECT_EQ(s.lz().pos, 0u);
    }
  }
  ASSERT_EQ(got.size(), s.w.produced.size());
  EXPECT_TRUE(got == s.w.produced);
  EXPECT_EQ(s.lz().pos, s.w.pos);
  EXPECT_FALSE(s.dec->rc.Overrun());
}

// Streams a valid encoder never writes, each of which must end in -96.
TEST(LzDecodeBlock, RejectsCorruptSymbols) {
  struct Case {
    const char* what;
    uint32_t capacity;
    std::function<void(Session&)> write;
  };
  const Case cases[] = {
      {"literal at capacity", 5, [](Session& s) { for (int k = 0; k < 6; ++k) s.w.Literal(1); }},
      {"match past capacity", 10, [](Session& s) { s.w.Literal(1); s.w.Match(1, 10); }},
      {"repeat past capacity", 10,
       [](Session& s) { s.w.Literal(1); s.w.Match(1, 3); s.enc.sm.EncodeRepMatch(0, 9); }},
      {"short repeat at capacity", 4,
       [](Session& s) { s.w.Literal(1); s.w.Match(1, 3); s.enc.sm.EncodeShortRep(); }},
      {"short repeat before any match", 100, [](Session& s) { s.w.Literal(1); s.enc.sm.EncodeShortRep(); }},
      {"unused repeat slot", 100,
       [](Session& s) { s.w.Literal(1); s.w.Match(1, 3); s.enc.sm.EncodeRepMatch(2, 3); }},
      {"source before the window's start", 100,
       [](Session& s) { s.w.Literal(1); s.enc.sm.EncodeMatch(s.windowSize + 2, 3); }},
      {"destination past the window's end", 1 << 20,
       [](Session& s) {
         for (uint32_t k = 0; k < s.windowSize - 5; ++k) s.w.Literal(static_cast<uint8_t>(k));
         s.enc.sm.EncodeMatch(100, 7);  // source well inside, but 8 bytes from 5 before the end
       }},
      {"source past the window's end", 1 << 20,
       [](Session& s) {
         for (uint32_t k = 0; k < 50; ++k) s.w.Literal(static_cast<uint8_t>(k));
         s.enc.sm.EncodeMatch(53, 4);  // from windowSize - 3, five bytes
       }},
  };
  for (const auto& c : cases) {
    Session s;
    c.write(s);
    s.w.End();
    s.Finish();
    std::vector<uint8_t> got;
    EXPECT_EQ(s.Decode(got, c.capacity), kErrDamaged) << c.what;
  }
}

// A length coded with slot 15 again after the escape (L = 129 + 130 + extra):
// decoded, and still bounded by the block's capacity.
TEST(LzDecodeBlock, EscapeSlotTwiceIsALongMatch) {
  for (const uint32_t extra : {0u, 41u, 63u}) {
    const uint32_t L = 129 + 130 + extra;
    for (const uint32_t capacity : {L + 2, L + 1}) {
      Session s;
      s.w.Literal(7);
      RangeCoder& rc = s.enc.rc;
      SymbolModel& sm = s.enc.sm;
      const int32_t st = sm.state;
      rc.EncodeBit(sm.flags[st].isMatch, 1);
      rc.EncodeBit(sm.flags[st].isNewMatch, 1);
      rc.EncodeTree(sm.lenSlot, 4, 15);
      rc.EncodeBit(sm.lenSlot[16], 1);
      rc.EncodeTree(sm.lenSlot, 4, 15);
      rc.WriteBits(6, extra);
      rc.EncodeTree(sm.distSlot[3], 6, 0);  // distance 1: a run of the literal
      sm.state = NextState(st, kKindMatch);
      s.w.End();
      s.Finish();
      std::vector<uint8_t> got;
      const int r = s.Decode(got, capacity);
      if (capacity < L + 2) {
        EXPECT_EQ(r, kErrDamaged) << extra;
        continue;
      }
      ASSERT_EQ(r, kOk) << extra;
      EXPECT_EQ(got, std::vector<uint8_t>(L + 2, 7)) << extra;
    }
  }
}

TEST(LzDecodeBlock, ExactCapacityIsAccepted) {
  Session s;
  for (int k = 0; k < 5; ++k) s.w.Literal(static_cast<uint8_t>(k));
  s.w.Match(5, 5);
  s.w.End();
  s.Finish();
  std::vector<uint8_t> got;
  ASSERT_EQ(s.Decode(got, 10), kOk);
  EXPECT_EQ(got, s.w.produced);
}

// The far end of the distance table needs the largest window: 28 extra bits,
// sent as 12 then 16, and a source that only exists because the window is
// 512 MB (it reads the window's untouched zero bytes, which the decoder allows).
TEST(LzDecodeBlock, LargestWindowFarDistances) {
  Session s(0x20000000, 4096);
  for (int k = 0; k < 40; ++k) s.w.Literal(static_cast<uint8_t>(k + 1));
  s.w.Match(kMaxDistance, 4);          // src = pos + 1 in the untouched part
  s.w.Match(kDistBase[63], 4);
  s.w.Match(kDistBase[63] + 12345678, 300);
  s.w.Match(30, 4);
  s.w.RepMatch(1, 5);
  s.w.RepMatch(3, 6);
  s.w.End();
  s.Finish();
  std::vector<uint8_t> got;
  ASSERT_EQ(s.Decode(got), kOk);
  EXPECT_EQ(got, s.w.produced);
}

// A long mixed sequence through several blocks, stored bytes between them,
// and several files framed by end codes and file marks in the direct bits,
// over a window that wraps many times and chunks of a few bytes.
TEST(LzDecodeBlock, MixedRoundTrip) {
  for (uint32_t chunk : {7u, 4096u}) {
    Session s(0x8000, chunk);
    std::mt19937 rng(chunk);
    struct Step {
      int kind;  // 2 LZ block, 3 stored bytes, 9 file end
      std::vector<uint8_t> stored;
    };
    std::vector<Step> steps;
    std::vector<uint8_t> text;
    for (int k = 0; k < 5000; ++k) text.push_back(static_cast<uint8_t>("abcdefgh  \n"[rng() % 11]));
    for (int file = 0; file < 4; ++file) {
      for (int block = 0; block < 5; ++block) {
        if (rng() % 3 == 0) {
          std::vector<uint8_t> stored(1 + rng() % 20000);
          for (auto& b : stored) b = static_cast<uint8_t>(rng());
          s.enc.rc.WriteBits(5, 3);
          s.w.Put(stored);
          steps.push_back({3, stored});
          continue;
        }
        s.enc.rc.WriteBits(5, 2);
        const int symbols = static_cast<int>(rng() % 3000);
        for (int k = 0; k < symbols; ++k) {
          const uint32_t r = rng() % 100;
          const uint32_t lr = rng() % 100;
          const uint32_t len = lr < 8 ? 130 + rng() % 2000 : 2 + rng() % (lr < 60 ? 10 : 140);
          const uint32_t i = rng() % 4;
          if (r < 30) {
            s.w.Literal(text[rng() % text.size()]);
          } else if (r < 45 && s.w.CanCopy(s.w.rep[i], len)) {
            s.w.RepMatch(i, len);
          } else if (r < 52 && s.w.CanCopy(s.w.rep[0], 1)) {
            s.w.ShortRep();
          } else {
            // Distances of every slot class: length 2 up to 63, length 3 up
            // to 2046, longer ones anywhere in the window.
            uint32_t d = len == 2 ? 1 + rng() % 63 : len == 3 ? 1 + rng() % 2046 : 1 + rng() % s.windowSize;
            if (s.w.CanCopy(d, len)) s.w.Match(d, len);
            else s.w.Literal(static_cast<uint8_t>(rng()));
          }
        }
        s.w.End();
        steps.push_back({2, {}});
      }
      s.enc.rc.WriteBits(5, 9);
      s.enc.rc.WriteBitsLong(32, 0);
      steps.push_back({9, {}});
    }
    s.Finish();

    std::vector<uint8_t> got;
    RangeCoder& rc = s.dec->rc;
    for (const auto& st : steps) {
      const uint32_t code = rc.ReadBits(5);
      ASSERT_EQ(code, static_cast<uint32_t>(st.kind));
      if (code == 2) {
        ASSERT_EQ(s.Decode(got, 8 << 20), kOk);
      } else if (code == 3) {
        s.lz().PutBytes(st.stored.data(), static_cast<uint32_t>(st.stored.size()));
        got.insert(got.end(), st.stored.begin(), st.stored.end());
      } else {
        ASSERT_EQ(rc.ReadBitsLong(32), 0u);
      }
    }
    ASSERT_EQ(got.size(), s.w.produced.size());
    EXPECT_TRUE(got == s.w.produced) << chunk;
    EXPECT_GT(got.size(), 4u * s.windowSize);
    EXPECT_EQ(s.dec->sm.state, s.enc.sm.state);
    EXPECT_EQ(s.dec->sm.prevByte, s.enc.sm.prevByte);
    EXPECT_FALSE(rc.Overrun());
  }
}

// Decodes blocks from the given streams until one fails or limit blocks are
// done; every outcome must be success or -96, inside bounds (run it under
// ASan and UBSan).
int DecodeAll(MemoryStreams& io, uint32_t chunk, int limit, uint32_t capacity) {
  io.Rewind();
  CoderRig dec(&io, 2, chunk, 0x8000);
  std::vector<uint8_t> out(capacity);
  for (int b = 0; b < limit; ++b) {
    uint32_t len = 0;
    const int r = dec.lz.DecodeBlock(out.data(), &len, capacity);
    if (r != kOk) return r;
    EXPECT_LE(len, capacity);
  }
  return kOk;
}

TEST(LzDecodeBlock, RandomStreamsFailCleanly) {
  std::mt19937 rng(99);
  int failures = 0;
  for (int trial = 0; trial < 300; ++trial) {
    MemoryStreams io;
    const uint32_t chunk = 1 + rng() % 300;
    for (auto* stream : {&io.a, &io.b}) {
      const int chunks = static_cast<int>(rng() % 4);
      for (int c = 0; c < chunks; ++c) {
        std::vector<uint8_t> bytes(1 + rng() % chunk);
        for (auto& b : bytes) b = static_cast<uint8_t>(trial % 3 == 0 ? 0xFF * (rng() & 1) : rng());
        stream->push_back(bytes);
      }
    }
    const int r = DecodeAll(io, chunk, 8, 1 + rng() % 70000);
    ASSERT_TRUE(r == kOk || r == kErrDamaged) << r;
    failures += r == kErrDamaged;
  }
  EXPECT_GT(failures, 250);
}

TEST(LzDecodeBlock, TruncatedStreamsFailCleanly) {
  // A valid two-block stream with chunks of 64 bytes.
  Session s(0x8000, 64);
  std::mt19937 rng(5);
  for (int b = 0; b < 2; ++b) {
    for (int k = 0; k < 3000; ++k) {
      if (k % 3 || !s.w.CanCopy(1 + k % 500, 4 + k % 200)) s.w.Literal(static_cast<uint8_t>(rng() % 7));
      else s.w.Match(1 + k % 500, 4 + k % 200);
    }
    s.w.End();
  }
  s.Finish();
  ASSERT_EQ(DecodeAll(s.io, 64, 2, 1 << 20), kOk);
  const MemoryStreams full = s.io;
  for (int which = 0; which < 2; ++which) {
    const size_t chunks = which ? full.b.size() : full.a.size();
    for (size_t keep = 0; keep < chunks; keep += 1 + chunks / 40) {
      for (uint32_t cut : {0u, 1u, 63u}) {
        MemoryStreams io = full;
        auto& stream = which ? io.b : io.a;
        stream.resize(keep + 1);
        stream[keep].resize(std::min<size_t>(cut, stream[keep].size()));
        if (stream[keep].empty()) stream.pop_back();
        const int r = DecodeAll(io, 64, 2, 1 << 20);
        // Cutting anything but the very end loses bytes the decoder needs.
        if (keep + 2 < chunks) EXPECT_EQ(r, kErrDamaged) << which << " " << keep << " " << cut;
        else EXPECT_TRUE(r == kOk || r == kErrDamaged);
      }
    }
  }
}

}  // namespace
}  // namespace nza
