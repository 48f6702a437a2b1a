// Segmentation of Compress buffers into blocks, and Decompress of every block
// code, good and damaged.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/analysis.h"
#include "engine/codec_engine.h"
#include "engine/delta_filter.h"
#include "engine/raw_codecs.h"
#include "engine/residual_coder.h"
#include "tests/engine/engine_rig.h"

namespace nza {
namespace {

using test::Bytes;
using test::DecodeFiles;
using test::DecodeResult;
using test::MakeSettings;
using test::MemoryStreams;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Compresses the buffers as consecutive Compress calls of one file and
// returns the decoded blocks (checking the round trip).
DecodeResult BlocksOf(EngineSettings s, const std::vector<Bytes>& calls) {
  MemoryStreams io;
  {
    auto engine = std::make_unique<CodecEngine>();
    s.io = &io;
    EXPECT_EQ(engine->Init(CodecMode::Compress, s), 0);
    for (Bytes b : calls) engine->Compress(b.data(), static_cast<uint32_t>(b.size()));
    engine->WriteFileEnd();
    engine->WriteFileMark();
    engine->Flush();
  }
  DecodeResult r = DecodeFiles(io, s, 1);
  EXPECT_EQ(r.result, 0);
  Bytes all;
  for (const auto& b : calls) all.insert(all.end(), b.begin(), b.end());
  if (r.result == 0) {
    EXPECT_EQ(r.files[0], all);
  }
  return r;
}

struct Block {
  uint32_t code;
  uint32_t size;
  bool operator==(const Block&) const = default;
};

std::vector<Block> Layout(const DecodeResult& r) {
  std::vector<Block> v;
  for (const auto& b : r.blocks) v.push_back({b.code, b.size});
  return v;
}

void PrintTo(const Block& b, std::ostream* os) { *os << "{" << b.code << ", " << b.size << "}"; }

// 8192 random bytes that the analysis rates Random (about one seed in five
// gives a piece just under the limit, which is Dense).
Bytes RandomPiece(uint32_t seed) {
  Bytes b = test::RandomBytes(8192, seed);
  int32_t table[kCostTableSize];
  BuildCostTable(table);
  EXPECT_EQ(Analyse(8192, table, b.data()), kRandom) << "seed " << seed;
  return b;
}

Bytes LowerText(size_t n) {
  Bytes t = test::EnglishText(n);
  for (auto& c : t) c = static_cast<uint8_t>(std::tolower(c));
  return t;
}

TEST(Segmentation, FiltersOffCutsAtMaxBlockSize) {
  // Highly repetitive data keeps the LZ coder quick.
  const Bytes unit = test::RandomBytes(4096, 41);
  Bytes data;
  while (data.size() < 3 * 0x100000) data.insert(data.end(), unit.begin(), unit.end());
  const auto r = BlocksOf(MakeSettings(1, false, 0x400000), {data});
  EXPECT_EQ(Layout(r), (std::vector<Block>{{2, 0x100000}, {2, 0x100000}, {2, 0x100000}}));
}

TEST(Segmentation, ShortPiecesJoinTheOpenRun) {
  const Bytes text = LowerText(8192 + 808);
  int32_t table[kCostTableSize];
  BuildCostTable(table);
  ASSERT_EQ(Analyse(8192, table, text.data()), kText);
  const Bytes piece(text.begin(), text.begin() + 8192);
  const Bytes tail208(text.begin() + 8192, text.begin() + 8192 + 208);
  struct Case {
    const char* name;
    Bytes data;
    std::vector<Block> want;
  };
  const Case cases[] = {
      {"short buffer", Bytes(text.begin(), text.begin() + 300), {{2, 300}}},
      // The text run is shorter than 16384 bytes, so the filter declines.
      {"208-byte tail joins the text run", Concat({piece, tail208}), {{2, 8400}}},
      // 808 bytes are analysed: zeros are plain and start a run of their own.
      {"808-byte tail is analysed", Concat({piece, Bytes(808, 0)}), {{2, 8192}, {2, 808}}},
      // A short piece after stored data joins the stored run.
      {"short tail joins a stored run", Concat({RandomPiece(40), Bytes(300, 0)}), {{3, 8492}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Layout(BlocksOf(MakeSettings(2, true), {c.data})), c.want) << c.name;
}

TEST(Segmentation, RepeatCheckKeepsOrRefuses) {
  const Bytes a = RandomPiece(43);
  const Bytes b = RandomPiece(44);
  struct Case {
    const char* name;
    std::vector<Bytes> calls;
    std::vector<Block> want;
  };
  const Case cases[] = {
      {"two fresh random pieces", {Concat({a, b})}, {{3, 16384}}},
      {"second piece repeats the first", {Concat({a, a})}, {{3, 8192}, {2, 8192}}},
      // A random piece after an LZ run ends that run even when it goes to LZ itself.
      {"repeat after an LZ run", {a, Concat({Bytes(8192, 0), a})}, {{3, 8192}, {2, 8192}, {2, 8192}}},
      {"runs end with each call", {Bytes(4096, 0), Bytes(4096, 0)}, {{2, 4096}, {2, 4096}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Layout(BlocksOf(MakeSettings(2, true), c.calls)), c.want) << c.name;
}

TEST(Segmentation, FilterSwitchesChooseTheBlocks) {
  const Bytes text = LowerText(40000);
  const Bytes pcm = test::StereoPcm(8192, 45);  // 32 KB
  constexpr uint32_t kAnyDelta = 0;
  struct Case {
    const char* name;
    uint8_t delta, textOn, exe;
    Bytes data;
    uint32_t wantCode;
  };
  const Case cases[] = {
      {"text filter on", 1, 1, 1, text, 10},
      {"text filter off", 1, 0, 1, text, 2},
      {"delta filter on", 1, 1, 1, pcm, kAnyDelta},
      {"delta filter off", 0, 1, 1, pcm, 2},
  };
  for (const auto& c : cases) {
    EngineSettings s = MakeSettings(2, true);
    s.useDeltaFilter = c.delta;
    s.useTextFilter = c.textOn;
    s.useExeFilter = c.exe;
    const auto r = BlocksOf(s, {c.data});
    ASSERT_FALSE(r.blocks.empty()) << c.name;
    if (c.wantCode == kAnyDelta) {
      EXPECT_GE(r.blocks[0].code, kDeltaBlockFirst) << c.name;
      EXPECT_LE(r.blocks[0].code, 20u) << c.name;
    } else {
      EXPECT_EQ(r.blocks[0].code, c.wantCode) << c.name;
    }
  }
}

// ---- decoding hand-made streams ----

// A stream written by hand through a compressing engine's coder.
template <typename Write>
MemoryStreams HandStream(EngineSettings s, Write write) {
  MemoryStreams io;
  auto engine = std::make_unique<CodecEngine>();
  s.io = &io;
  EXPECT_EQ(engine->Init(CodecMode::Compress, s), 0);
  write(*engine);
  engine->Flush();
  return io;
}

// Decodes the first block; *damage (when not null) receives the engine's
// reason for a failure.
int DecodeOne(MemoryStreams& io, EngineSettings s, Bytes& out, uint32_t& size, std::string* damage = nullptr) {
  io.Rewind();
  auto engine = std::make_unique<CodecEngine>();
  s.io = &io;
  EXPECT_EQ(engine->Init(CodecMode::Decompress, s), 0);
  out.assign(s.maxBlockSize, 0);
  size = 12345;
  const int r = engine->Decompress(out.data(), static_cast<uint32_t>(out.size()), &size);
  if (damage) *damage = engine->damage ? engine->damage : "";
  return r;
}

TEST(Decompress, InvalidCodes) {
  const EngineSettings s = MakeSettings(2, true);
  for (uint32_t code : {0u, 1u, 6u, 7u, 8u, 11u, 12u, 13u, 14u, 15u, 24u, 25u, 28u, 30u, 31u}) {
    auto io = HandStream(s, [&](CodecEngine& e) {
      e.coder.WriteBits(5, code);
      e.coder.WriteBitsLong(21, 600);  // a length, as a delta block would have
    });
    Bytes out;
    uint32_t size = 0;
    std::string damage;
    EXPECT_EQ(DecodeOne(io, s, out, size, &damage), kErrDamaged) << "code " << code;
    EXPECT_EQ(damage, "a block code that the format does not have") << "code " << code;
  }
}

TEST(Decompress, LengthsAboveMaxBlockSize) {
  EngineSettings s = MakeSettings(2, true);
  s.maxBlockSize = 4096;
  for (uint32_t code : {3u, 5u, 10u, 16u, 20u, 23u}) {
    auto io = HandStream(s, [&](CodecEngine& e) {
      e.coder.WriteBits(5, code);
      WriteBlockLength(e.coder, 4097);
      for (int i = 0; i < 4097; ++i) e.coder.WriteBits(8, 0x5A);
    });
    Bytes out;
    uint32_t size = 0;
    std::string damage;
    EXPECT_EQ(DecodeOne(io, s, out, size, &damage), kErrDamaged) << "code " << code;
    EXPECT_EQ(out, Bytes(4096, 0)) << "code " << code;
    // Each block kind names its own check.
    EXPECT_FALSE(damage.empty()) << "code " << code;
  }
}

TEST(Decompress, CapacityBoundsEveryBlockType) {
  // The capacity given with the output buffer bounds every block decoder: a
  // buffer one byte shorter than the longest block fails with kErrDamaged
  // (and, under the sanitizers, writes nothing past its end); one of exactly
  // that length decodes the file.
  const EngineSettings on = MakeSettings(2, true);
  const EngineSettings off = MakeSettings(2, false);
  Bytes literal = test::EnglishText(3000);
  struct Case {
    const char* name;
    EngineSettings s;
    std::function<void(CodecEngine&)> write;
    uint32_t code;
  };
  auto compress = [](Bytes data) {
    return [data](CodecEngine& e) mutable {
      e.Compress(data.data(), static_cast<uint32_t>(data.size()));
      e.WriteFileEnd();
      e.WriteFileMark();
    };
  };
  const Case cases[] = {
      {"lz", off, compress(test::Image24(100, 60, 61)), kLzBlock},
      {"stored", on, compress(RandomPiece(62)), kStoredBlock},
      {"exe", on, compress(test::ExecutableCode(20000)), kExeBlock},
      {"text", on, compress(LowerText(20000)), kTextBlock},
      {"delta", on, compress(test::StereoPcm(4000, 63)), 0},
      {"literal", on,
       [&](CodecEngine& e) {
         e.coder.WriteBits(5, kLiteralBlock);
         WriteBlockLength(e.coder, static_cast<uint32_t>(literal.size()));
         uint32_t context = 8;
         for (uint8_t b : literal) {
           e.coder.EncodeTree(e.symbols.LiteralRow(static_cast<int32_t>(context)), 8, b);
           context = b >> 4;
         }
         e.WriteFileEnd();
         e.WriteFileMark();
       },
       kLiteralBlock},
  };
  for (const Case& c : cases) {
    MemoryStreams io = HandStream(c.s, c.write);
    const DecodeResult full = DecodeFiles(io, c.s, 1);
    ASSERT_EQ(full.result, 0) << c.name;
    uint32_t longest = 0;
    uint32_t code = 0;
    for (const auto& b : full.blocks) {
      if (b.size > longest) longest = b.size, code = b.code;
    }
    if (c.code) {
      EXPECT_EQ(code, c.code) << c.name;
    } else {
      EXPECT_GE(code, static_cast<uint32_t>(kDeltaBlockFirst)) << c.name;
    }
    const DecodeResult exact = DecodeFiles(io, c.s, 1, longest);
    EXPECT_EQ(exact.result, 0) << c.name;
    EXPECT_EQ(exact.files, full.files) << c.name;
    EXPECT_EQ(DecodeFiles(io, c.s, 1, longest - 1).result, kErrDamaged) << c.name;
  }
}

TEST(Decompress, EveryDeltaCode) {
  // Codes 21..23 (12, 16 and 32 channels) are never written by the encoder
  // but decoded all the same; blocks under 512 bytes carry unfiltered bytes.
  const EngineSettings s = MakeSettings(2, true);
  const uint32_t channels[8] = {1, 2, 3, 4, 8, 12, 16, 32};
  for (uint32_t code = kDeltaBlockFirst; code <= kDeltaBlockLast; ++code)
    for (uint32_t n : {300u, 5000u}) {
      const Bytes data = test::Image24(n / 3 + 1, 1, code + n);
      const Bytes plain(data.begin(), data.begin() + n);
      auto io = HandStream(s, [&](CodecEngine& e) {
        Bytes filtered = plain;
        ASSERT_EQ(DeltaEncode(e.filters, filtered.data(), n, channels[code - kDeltaBlockFirst]), 0);
        if (n < 512) {
          ASSERT_EQ(filtered, plain);
        }
        e.coder.WriteBits(5, code);
        ASSERT_EQ(ResidualEncode(e.symbols, filtered.data(), n), 0);
      });
      Bytes out;
      uint32_t size = 0;
      ASSERT_EQ(DecodeOne(io, s, out, size), 0) << "code " << code;
      ASSERT_EQ(size, n);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + n), plain) << "code " << code << " size " << n;
    }
}

TEST(Decompress, FileEndReadsNothingMore) {
  const EngineSettings s = MakeSettings(2, true);
  auto io = HandStream(s, [](CodecEngine& e) {
    e.WriteFileEnd();
    e.coder.WriteBitsLong(32, 0xC0FFEE11);
  });
  io.Rewind();
  auto engine = std::make_unique<CodecEngine>();
  EngineSettings d = s;
  d.io = &io;
  ASSERT_EQ(engine->Init(CodecMode::Decompress, d), 0);
  Bytes out(s.maxBlockSize);
  uint32_t size = 99;
  ASSERT_EQ(engine->Decompress(out.data(), static_cast<uint32_t>(out.size()), &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(engine->ReadFileMark(), 0xC0FFEE11u);
}

TEST(Decompress, NotInitialised) {
  CodecEngine engine;
  uint8_t out[16];
  uint32_t size = 0;
  EXPECT_EQ(engine.Decompress(out, sizeof out, &size), kErrNotInitialised);
}

TEST(Decompress, LiteralBlockEntersTheWindow) {
  // LZ data, then a hand-written literal block, then the same bytes again: the
  // LZ coder copies them from the window, where the decoder must have put them.
  const EngineSettings s = MakeSettings(2, true);
  Bytes first = test::RandomBytes(5000, 46);
  for (auto& v : first) v &= 7;
  Bytes lit = test::EnglishText(3000);
  const Bytes noise = test::RandomBytes(2000, 47);
  lit.insert(lit.end(), noise.begin(), noise.end());
  MemoryStreams io = HandStream(s, [&](CodecEngine& e) {
    Bytes copy = first;
    e.Compress(copy.data(), static_cast<uint32_t>(copy.size()));
    e.coder.WriteBits(5, kLiteralBlock);
    WriteBlockLength(e.coder, static_cast<uint32_t>(lit.size()));
    uint32_t context = 8;
    for (uint8_t b : lit) {
      e.coder.EncodeTree(e.symbols.LiteralRow(static_cast<int32_t>(context)), 8, b);
      context = b >> 4;
    }
    e.lz.PutBytes(lit.data(), static_cast<uint32_t>(lit.size()));
    copy = lit;
    e.Compress(copy.data(), static_cast<uint32_t>(copy.size()));
    e.WriteFileEnd();
    e.WriteFileMark();
  });
  const DecodeResult r = DecodeFiles(io, s, 1);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.files[0], Concat({first, lit, lit}));
  ASSERT_GE(r.blocks.size(), 3u);
  EXPECT_EQ(r.blocks[1].code, kLiteralBlock);
}

TEST(Decompress, TruncatedStreamsAreDamaged) {
  EngineSettings s = MakeSettings(2, true);
  s.ioBufferSize = 2048;
  Bytes data = Concat({LowerText(20000), test::StereoPcm(4000, 48), test::RandomBytes(9000, 49), test::ExecutableCode(30000)});
  MemoryStreams io;
  test::EncodeFiles(io, s, {data});
  ASSERT_GT(io.a.size(), 4u);
  ASSERT_GT(io.b.size(), 4u);
  for (int which = 0; which < 2; ++which) {
    MemoryStreams cut = io;
    auto& chunks = which == 0 ? cut.a : cut.b;
    chunks.resize(chunks.size() / 2);
    const DecodeResult r = DecodeFiles(cut, s, 1);
    EXPECT_EQ(r.result, kErrDamaged) << (which == 0 ? "stream A" : "stream B");
  }
}

TEST(Decompress, CorruptStreamsStayInsideTheirBuffers) {
  // Damaged bytes in either stream: decoding either fails or yields some
  // bytes, but never reads or writes outside a buffer (checked by the
  // sanitizers) and never runs on without end.
  EngineSettings s = MakeSettings(2, true);
  s.ioBufferSize = 4096;
  s.maxBlockSize = 0x10000;
  const Bytes data = Concat({LowerText(20000), test::StereoPcm(4000, 54), RandomPiece(43), test::ExecutableCode(20000)});
  MemoryStreams io;
  test::EncodeFiles(io, s, {data, data});
  std::mt19937 gen(55);
  int failures = 0;
  for (int round = 0; round < 24; ++round) {
    MemoryStreams bad = io;
    auto& chunks = round & 1 ? bad.b : bad.a;
    for (int k = 0; k < 1 + round / 4; ++k) {
      auto& chunk = chunks[gen() % chunks.size()];
      chunk[gen() % chunk.size()] ^= static_cast<uint8_t>(1 + gen() % 255);
    }
    const DecodeResult r = DecodeFiles(bad, s, 2);
    failures += r.result != 0 || r.files[0] != data || r.files[1] != data;
  }
  EXPECT_GT(failures, 12);
}

TEST(EncodeRun, UnknownTypeWritesNothing) {
  const EngineSettings s = MakeSettings(2, true);
  MemoryStreams io;
  auto engine = std::make_unique<CodecEngine>();
  EngineSettings c = s;
  c.io = &io;
  ASSERT_EQ(engine->Init(CodecMode::Compress, c), 0);
  uint8_t data[16] = {};
  // Refused and kept for the driver to name, in order; the known kinds
  // around it are written as usual.
  EXPECT_FALSE(engine->EncodeRun(7, data, 16));
  EXPECT_FALSE(engine->EncodeRun(31, data, 16));
  EXPECT_EQ(engine->refusedRuns, (std::vector<uint32_t>{7, 31}));
  EXPECT_EQ(engine->coder.bcCount, 0u);
  EXPECT_EQ(engine->coder.bitCount, 0u);
  EXPECT_EQ(engine->coder.rcCount, 0u);
  EXPECT_EQ(engine->coder.low, 0u);
}

}  // namespace
}  // namespace nza
