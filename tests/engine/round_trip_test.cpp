// Whole solid blocks of real and generated data of every kind, and mixtures
// of them, through Compress and Decompress at every level, filters on and off.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/codec_engine.h"
#include "lz/level_table.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/mixed_data.h"

namespace nza {
namespace {

using test::Bytes;
using test::DecodeResult;
using test::MemoryStreams;

constexpr size_t kFirstCopy = 6;
constexpr size_t kSecondCopy = 8;

struct Corpus {
  std::vector<Bytes> files;
  size_t repeated = 0;  // size of the file that is stored twice
};

Bytes Lower(Bytes b) {
  for (auto& c : b) c = static_cast<uint8_t>(std::tolower(c));
  return b;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    const Bytes text = Lower(test::EnglishText(60000));
    const Bytes code = test::ExecutableCode(96 * 1024);
    const Bytes pcm = test::StereoPcm(16384, 51);  // 64 KB
    const Bytes image = test::Image24(128, 96, 52);  // 36 KB
    const Bytes gz = test::CompressedFile(40000);
    Bytes twice = test::RandomBytes(20000, 53);
    c.repeated = twice.size();
    Bytes mixture;
    for (const Bytes* part : {&text, &pcm, &code, &gz, &image})
      mixture.insert(mixture.end(), part->begin(), part->begin() + part->size() / 3);
    c.files = {text, code, {}, pcm, image, gz, twice, Bytes(300, 'x'), twice, mixture};
    return c;
  }();
  return corpus;
}

struct Config {
  uint32_t level;
  bool filters;
};

class RoundTrip : public testing::TestWithParam<Config> {};

TEST_P(RoundTrip, EveryKind) {
  const Corpus& corpus = TheCorpus();
  const Config cfg = GetParam();
  EngineSettings s = test::MakeSettings(cfg.level, cfg.filters, 0x100000);
  MemoryStreams io;
  // Reads of 48 KB, so that runs also end at Compress call boundaries.
  test::EncodeFiles(io, s, corpus.files, 48 * 1024);
  const DecodeResult r = test::DecodeFiles(io, s, corpus.files.size());
  ASSERT_EQ(r.result, 0);
  ASSERT_EQ(r.files.size(), corpus.files.size());
  for (size_t i = 0; i < corpus.files.size(); ++i) EXPECT_EQ(r.files[i], corpus.files[i]) << "file " << i;

  if (!cfg.filters) {
    EXPECT_EQ(r.CountCode(2), r.blocks.size()) << "without filters every block is an LZ block";
    return;
  }
  if (LevelRowOf(cfg.level).textFilter) {
    EXPECT_GT(r.CountCode(kTextBlock), 0u);
  } else {
    EXPECT_EQ(r.CountCode(kTextBlock), 0u) << "this level codes text without the word filter";
  }
  EXPECT_GT(r.CountCode(kExeBlock), 0u);
  EXPECT_GT(r.CountCode(kStoredBlock), 0u);
  size_t delta = 0;
  size_t storedFirst = 0;
  size_t storedSecond = 0;
  for (const auto& b : r.blocks) {
    delta += b.code >= kDeltaBlockFirst && b.code <= kDeltaBlockLast;
    if (b.code == kStoredBlock && b.file == kFirstCopy) storedFirst += b.size;
    if (b.code == kStoredBlock && b.file == kSecondCopy) storedSecond += b.size;
  }
  EXPECT_GT(delta, 0u);
  // The first copy of the twice-stored file is stored; the second repeats it
  // and goes to LZ.
  EXPECT_EQ(storedFirst, corpus.repeated);
  EXPECT_EQ(storedSecond, 0u);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndFilters, RoundTrip,
                         testing::Values(Config{1, true}, Config{2, true}, Config{3, true}, Config{4, true},
                                         Config{5, true}, Config{1, false}, Config{2, false}, Config{3, false},
                                         Config{4, false}, Config{5, false}),
                         [](const testing::TestParamInfo<Config>& info) {
                           return "Level" + std::to_string(info.param.level) +
                                  (info.param.filters ? "Filters" : "Plain");
                         });

TEST(RoundTripWindow, SmallWindowWrapsManyTimes) {
  // A 32 KB window wraps inside LZ, stored and delta blocks alike.
  const Corpus& corpus = TheCorpus();
  for (const uint32_t level : {2u, 5u}) {
    SCOPED_TRACE("level " + std::to_string(level));
    EngineSettings s = test::MakeSettings(level, true, 0x8000);
    MemoryStreams io;
    test::EncodeFiles(io, s, corpus.files);
    const DecodeResult r = test::DecodeFiles(io, s, corpus.files.size());
    ASSERT_EQ(r.result, 0);
    for (size_t i = 0; i < corpus.files.size(); ++i) EXPECT_EQ(r.files[i], corpus.files[i]) << "file " << i;
  }
}

// Mixed generated data of eight to sixteen times the window (text, ramps of
// every channel width, runs, random and repeated pieces), in reads that do not
// line up with the window: blocks, repeat checks and matches all meet the
// window's end many times.
class SmallWindow : public testing::TestWithParam<Config> {};

TEST_P(SmallWindow, MixedDataRoundTrips) {
  struct Case {
    uint32_t dictSize;
    uint32_t seed;
    uint32_t readSize;
  };
  // Seeds 81 and 28 hold a piece for the stored or delta coder that crosses
  // the window's end and repeats earlier data after the wrap; their blocks
  // once failed to decode (81 at every level, 28 from level 2 on).
  const Case cases[] = {{0x8000, 11, 5000}, {0x8000, 81, 0x100000}, {0x8000, 13, 8192},
                        {0x10000, 28, 12345}, {0x20000, 15, 0x100000}};
  const Config cfg = GetParam();
  for (const Case& c : cases) {
    std::vector<Bytes> files;
    for (auto& f : test::MixedDataGenerator(c.seed).Files(4, 8 * size_t{c.dictSize})) files.push_back(std::move(f.data));
    EngineSettings s = test::MakeSettings(cfg.level, cfg.filters, c.dictSize);
    MemoryStreams io;
    test::EncodeFiles(io, s, files, c.readSize);
    const DecodeResult r = test::DecodeFiles(io, s, files.size());
    ASSERT_EQ(r.result, 0) << "seed " << c.seed;
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(r.files[i], files[i]) << "seed " << c.seed << ", file " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndFilters, SmallWindow,
                         testing::Values(Config{1, true}, Config{2, true}, Config{3, true}, Config{4, true},
                                         Config{1, false}, Config{2, false}, Config{3, false}, Config{4, false}),
                         [](const testing::TestParamInfo<Config>& info) {
                           return "Level" + std::to_string(info.param.level) +
                                  (info.param.filters ? "Filters" : "Plain");
                         });

TEST(RoundTripWindow, BlockLimitBelowOnePiece) {
  // A maxBlockSize below 8192 shortens the pieces so that no block exceeds it.
  const Corpus& corpus = TheCorpus();
  EngineSettings s = test::MakeSettings(1, true, 0x100000);
  s.maxBlockSize = 3000;
  const std::vector<Bytes> files(corpus.files.begin() + 3, corpus.files.begin() + 7);
  MemoryStreams io;
  test::EncodeFiles(io, s, files);
  const DecodeResult r = test::DecodeFiles(io, s, files.size());
  ASSERT_EQ(r.result, 0);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(r.files[i], files[i]) << "file " << i;
  for (const auto& b : r.blocks) EXPECT_LE(b.size, 3000u);
}

}  // namespace
}  // namespace nza
