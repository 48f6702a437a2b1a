#include "engine/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <utility>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace nza {
namespace {

using test::Bytes;

struct CostTable {
  int32_t v[kCostTableSize];
  CostTable() { BuildCostTable(v); }
};

TEST(CostTable, ListedValuesAndRise) {
  const CostTable t;
  const std::pair<int, int32_t> listed[] = {{0, 300},    {1, 458},    {2, 532},    {3, 580},
                                            {64, 1001},  {256, 1200}, {511, 1299}, {512, 1300}};
  for (auto [i, v] : listed) EXPECT_EQ(t.v[i], v) << "entry " << i;
  for (int i = 1; i < kCostTableSize; ++i) EXPECT_GE(t.v[i], t.v[i - 1]) << "entry " << i;
}

// A piece of 8192 bytes with the given counts per value (value i gets
// counts[i]), shuffled so that no channel distance shows.
Bytes PieceWithCounts(const std::vector<uint32_t>& counts, uint32_t seed) {
  Bytes b;
  for (size_t v = 0; v < counts.size(); ++v) b.insert(b.end(), counts[v], static_cast<uint8_t>(v));
  std::mt19937 gen(seed);
  std::shuffle(b.begin(), b.end(), gen);
  return b;
}

// Counts of groups of values: {how many values, count each}; value 0 gets the
// first group's count. Values are spread over 0..255 so half the bytes are high.
std::vector<uint32_t> Counts(std::initializer_list<std::pair<uint32_t, uint32_t>> groups) {
  std::vector<uint32_t> c(256, 0);
  uint32_t v = 0;
  for (auto [values, count] : groups)
    for (uint32_t k = 0; k < values; ++k) c[(v++ * 149) & 255] = count;
  return c;
}

TEST(Analyse, HistogramBoundaries) {
  const CostTable t;
  struct Case {
    const char* name;
    Bytes piece;
    DataKind want;
  };
  const Case cases[] = {
      {"8192 zeros: B = 0, F = 1", Bytes(8192, 0), kPlain},
      // Every count 32 lies in the step represented by 40: B = 768 n, F = 256.
      {"every value 32 times", PieceWithCounts(Counts({{256, 32}}), 1), kPlain},
      // 132 x 24 + 112 x 44 + 96 gives B = 795 n exactly; 134 x 15 + 107 x 55 + 297 gives 780 n.
      {"B = 795 n", PieceWithCounts(Counts({{132, 24}, {112, 44}, {1, 96}}), 2), kDense},
      {"B = 780 n", PieceWithCounts(Counts({{134, 15}, {107, 55}, {1, 297}}), 3), kPlain},
      {"random bytes", test::RandomBytes(8192, 4), kRandom},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.piece.size(), 8192u) << c.name;
    EXPECT_EQ(DetectChannels(c.piece.data(), 8192), -1) << c.name;
    EXPECT_EQ(Analyse(8192, t.v, c.piece.data()), c.want) << c.name;
  }
}

TEST(Analyse, ShortPiecesAreNotLookedAt) {
  const CostTable t;
  EXPECT_EQ(Analyse(0, t.v, nullptr), kShort);
  EXPECT_EQ(Analyse(511, t.v, nullptr), kShort);
  const Bytes zeros(512, 0);
  EXPECT_EQ(Analyse(512, t.v, zeros.data()), kPlain);
  // Only the first 8192 bytes count.
  Bytes longer(9000, 0);
  for (size_t i = 8192; i < longer.size(); ++i) longer[i] = static_cast<uint8_t>(i * 77);
  EXPECT_EQ(Analyse(9000, t.v, longer.data()), kPlain);
}

TEST(Analyse, RealData) {
  const CostTable t;
  const Bytes text = test::EnglishText(8192);
  Bytes lower = text;
  for (auto& c : lower) c = static_cast<uint8_t>(std::tolower(c));
  Bytes upper = text;
  for (auto& c : upper) c = static_cast<uint8_t>(std::toupper(c));
  EXPECT_EQ(Analyse(8192, t.v, lower.data()), kText);
  EXPECT_NE(Analyse(8192, t.v, upper.data()), kText);

  // Pieces of program code are executable.
  const Bytes code = test::ExecutableCode(256 * 1024);
  int exePieces = 0;
  for (size_t p = 0; p + 8192 <= code.size(); p += 8192) exePieces += Analyse(8192, t.v, code.data() + p) == kExecutable;
  EXPECT_EQ(exePieces, static_cast<int>(code.size() / 8192));

  // 16-bit stereo samples and 24-bit pixels are channel data.
  const Bytes pcm = test::StereoPcm(2048, 5);
  const int pcmKind = Analyse(8192, t.v, pcm.data());
  EXPECT_GE(pcmKind, kChannelsFirst);
  EXPECT_LE(pcmKind, kChannelsLast);
  const Bytes image = test::Image24(512, 16, 6);
  EXPECT_EQ(Analyse(8192, t.v, image.data()), kChannelsFirst + 2);  // distance 3
}

// Two channels at distance 2 holding 50 + y and 200 + y for the period-7
// sequence y = 0 0 0 0 2 1 2: the sums at distances 2 and 4 are equal (and
// smaller than at 8), the smallest index wins.
TEST(DetectChannels, TieGoesToTheSmallerDistance) {
  const uint8_t y[7] = {0, 0, 0, 0, 2, 1, 2};
  Bytes b(8192);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i & 1 ? 200 : 50) + y[(i / 2) % 7]);
  EXPECT_EQ(DetectChannels(b.data(), 8192), 1);
}

TEST(DetectChannels, Thresholds) {
  struct Case {
    const char* name;
    Bytes piece;
    int want;
  };
  // Three channels, each stepping slowly: half the bytes equal the one three places on.
  Bytes ramp3(8192);
  for (size_t i = 0; i < ramp3.size(); ++i) ramp3[i] = static_cast<uint8_t>((i % 3) * 80 + (i / 6) % 7);
  // Nearly constant data: E1 is far above 0.3 n.
  Bytes flat(8192, 7);
  for (size_t i = 0; i < flat.size(); i += 16) flat[i] = static_cast<uint8_t>(i >> 4);
  const Case cases[] = {
      {"period 3", ramp3, 2},
      {"flat", flat, -1},
      {"random", test::RandomBytes(8192, 7), -1},
      {"too short to compare", Bytes(16, 1), -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DetectChannels(c.piece.data(), static_cast<uint32_t>(c.piece.size())), c.want) << c.name;
}

}  // namespace
}  // namespace nza
