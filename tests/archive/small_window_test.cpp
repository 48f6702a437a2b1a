// Whole archives over a window much smaller than their files: every block
// boundary, repeat check and match meets a window that has wrapped many times.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "tests/support/mixed_data.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

// FNV-1a over every file's name and bytes.
uint64_t Fingerprint(const std::vector<test::MixedFile>& files) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  for (const test::MixedFile& f : files) {
    for (char c : f.name) add(static_cast<uint8_t>(c));
    for (uint8_t b : f.data) add(b);
  }
  return h;
}

// Creates an archive of the files at a level with the filters on, extracts it
// elsewhere and compares every file.
void RoundTripArchive(const std::vector<test::MixedFile>& files, uint32_t dictSize, uint8_t level) {
  test::TempDir dir;
  std::vector<std::string> names;
  {
    test::ScopedCurrentDir cwd(dir.path());
    for (const test::MixedFile& f : files) {
      test::WriteFileBytes(f.name, f.data);
      names.push_back(f.name);
    }
    ArchiveSession s;
    s.Configure(dictSize, level, true);
    ASSERT_EQ(s.Create("a.nza"), 0);
    ASSERT_EQ(AddFiles(s, names, false), static_cast<int>(files.size()));
    s.Close();
  }
  ArchiveSession s;
  ASSERT_EQ(s.Open(dir / "a.nza", false), 0);
  DriverReport report;
  EXPECT_EQ(ExtractFiles(s, {"*"}, dir / "out", false, &report), static_cast<int>(files.size()));
  EXPECT_EQ(report.warnings, 0u);
  for (const test::MixedFile& f : files) EXPECT_EQ(test::ReadFileBytes(dir / ("out/" + f.name)), f.data) << f.name;
}

// Six files of 160 KB together through a 32 KB window. Among them is a
// stored-kind piece that crosses the window's end and whose part after the
// wrap repeats earlier data, so it goes to LZ; the LZ coding of its part
// before the wrap must not see its own later bytes as history. Archives of
// this input once failed to decode (error -96) at every level.
class RepeatAcrossTheWindowEnd : public testing::TestWithParam<uint8_t> {};

TEST_P(RepeatAcrossTheWindowEnd, ArchiveDecodes) {
  const std::vector<test::MixedFile> files = test::MixedDataGenerator(1).Files(6, 160000);
  // The case depends on these exact bytes: when the generator changes, find
  // a seed that fails without the mend again and pin it here.
  ASSERT_EQ(Fingerprint(files), 10633715275802220481ull) << "the generated input changed";
  RoundTripArchive(files, 0x8000, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Levels, RepeatAcrossTheWindowEnd, testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace nza
