// The quick read before a multi-threaded create: the estimated time of each
// file follows what the engine will do with its data, and the bytes shared
// across a boundary follow the repeats that reach over it.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

#include "archive/write/input_survey.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

test::Bytes Noise(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  test::Bytes b(size);
  for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

test::Bytes Words(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"the ", "window ", "of ", "a ", "block ", "and ", "its ", "matches\n"};
  test::Bytes b;
  while (b.size() < size) {
    for (const char* w = words[rng() % 8]; *w && b.size() < size; ++w) b.push_back(static_cast<uint8_t>(*w));
  }
  return b;
}

// 16-bit stereo samples of two slow waves with a little noise: channel data.
test::Bytes Wave(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  test::Bytes b(size);
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const double t = static_cast<double>(i / 4);
    const int left = static_cast<int>(9000 * std::sin(t * 0.013)) + static_cast<int>(rng() % 64);
    const int right = static_cast<int>(7000 * std::sin(t * 0.021 + 1)) + static_cast<int>(rng() % 64);
    b[i] = static_cast<uint8_t>(left), b[i + 1] = static_cast<uint8_t>(left >> 8);
    b[i + 2] = static_cast<uint8_t>(right), b[i + 3] = static_cast<uint8_t>(right >> 8);
  }
  return b;
}

std::vector<FileRecord> Write(const test::TempDir& dir, const std::vector<test::Bytes>& contents) {
  std::vector<FileRecord> files;
  for (size_t i = 0; i < contents.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%zu", i);
    const std::string path = dir / name;
    test::WriteFileBytes(path, contents[i]);
    files.emplace_back(path, contents[i].size());
  }
  return files;
}

TEST(SurveyInputs, SharedBytesCountTheRepeatsThatReachOverEachBoundary) {
  // A B A' B': a cut before B loses A' (found in A), one before A' loses
  // both copies, one before B' loses B' only.
  test::TempDir dir;
  const size_t size = 300000;
  const test::Bytes a = Noise(size, 1), b = Noise(size, 2);
  const std::vector<FileRecord> files = Write(dir, {a, b, a, b});
  EngineSettings settings;
  settings.SetLevel(2);
  for (unsigned threads : {1u, 3u}) {
    const InputSurvey survey = SurveyInputs(files, settings, 32u << 20, threads);
    ASSERT_EQ(survey.shared.size(), 4u);
    EXPECT_EQ(survey.shared[0], 0u);
    for (size_t i : {1u, 3u}) {
      EXPECT_GT(survey.shared[i], size * 6 / 10) << i;
      EXPECT_LT(survey.shared[i], size * 14 / 10) << i;
    }
    EXPECT_GT(survey.shared[2], size * 12 / 10);
    EXPECT_LT(survey.shared[2], size * 28 / 10);
  }
  // Beyond the window nothing is found again.
  const InputSurvey shortWindow = SurveyInputs(files, settings, 65536, 2);
  for (uint64_t s : shortWindow.shared) EXPECT_EQ(s, 0u);
  // Unrelated files share (next to) nothing, long runs of one byte included.
  const std::vector<FileRecord> apart =
      Write(dir, {Noise(size, 3), test::Bytes(size, 0), Noise(size, 4), test::Bytes(size, 0x55)});
  for (uint64_t s : SurveyInputs(apart, settings, 32u << 20, 2).shared) EXPECT_LT(s, 8192u);
}

TEST(SurveyInputs, WorkFollowsTheKindOfData) {
  test::TempDir dir;
  const size_t size = 256 * 1024;
  const std::vector<FileRecord> files =
      Write(dir, {Noise(size, 5), Words(size, 6), test::Bytes(size, 7), {}, Wave(size, 8)});
  EngineSettings settings;
  settings.SetLevel(2);
  const InputSurvey survey = SurveyInputs(files, settings, 32u << 20, 2);
  ASSERT_EQ(survey.work.size(), 5u);
  // A run of one byte (long matches) codes faster than noise (stored) and
  // text (coded); an empty file costs its opening only.
  EXPECT_LT(survey.work[2], survey.work[0]);
  EXPECT_LT(survey.work[2], survey.work[1]);
  EXPECT_EQ(survey.work[3], kNanosPerFile);
  // Extraction: channel residuals decode as slowly as they code, much
  // slower than the LZ decoder reads text; an empty file costs its creation.
  ASSERT_EQ(survey.decode.size(), 5u);
  EXPECT_GT(survey.decode[4], 2 * survey.decode[1]);
  EXPECT_EQ(survey.decode[3], kDecodeNanosPerFile);
  // A heavier level takes longer for the same text.
  EngineSettings heavy;
  heavy.SetLevel(4);
  EXPECT_GT(SurveyInputs(files, heavy, 32u << 20, 1).work[1], survey.work[1]);
}

TEST(SurveyInputs, FilesThatCannotBeReadCostTheirOpeningOnly) {
  test::TempDir dir;
  std::vector<FileRecord> files = Write(dir, {Words(100000, 8)});
  files.emplace_back(dir / "vanished", 100000);
  FileRecord link(dir / "f0", 100000);
  link.info.mode = kModeLink;
  files.push_back(link);
  EngineSettings settings;
  const InputSurvey survey = SurveyInputs(files, settings, 1u << 20, 4);
  EXPECT_GT(survey.work[0], kNanosPerFile);
  EXPECT_EQ(survey.work[1], kNanosPerFile);
  EXPECT_EQ(survey.work[2], kNanosPerFile);
  EXPECT_TRUE(SurveyInputs({}, settings, 1u << 20, 4).work.empty());
}

TEST(PieceEntropy, WholeBitsPerByte) {
  test::Bytes two(8192);
  for (size_t i = 0; i < two.size(); ++i) two[i] = static_cast<uint8_t>(i & 1);
  test::Bytes sixteen(8192);
  for (size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<uint8_t>(i % 16);
  const test::Bytes noise = Noise(8192, 9);
  EXPECT_EQ(PieceEntropy(two.data(), 0), 0u);
  EXPECT_EQ(PieceEntropy(test::Bytes(8192, 3).data(), 8192), 0u);
  EXPECT_EQ(PieceEntropy(two.data(), 8192), 1u);
  EXPECT_EQ(PieceEntropy(sixteen.data(), 8192), 4u);
  EXPECT_EQ(PieceEntropy(noise.data(), 8192), 7u);  // 7.97 bits: the last column
}

}  // namespace
}  // namespace nza
