// The multi-threaded create and append against the one-thread driver: the
// archive must be, byte for byte, a create of the first group followed by an
// append of every further group, and extract to the input.
#include <gtest/gtest.h>

#include <random>

#include "archive/parallel_drivers.h"
#include "common/error_codes.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

// Files with distinct extensions (the sort has a single order) and contents
// of several kinds: words, a counter pattern, noise, nothing.
std::vector<std::string> MakeFiles(const test::TempDir& dir, const std::vector<uint32_t>& sizes, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"block ", "window ", "group ", "thread ", "match\n", "queue "};
  std::vector<std::string> paths;
  for (size_t i = 0; i < sizes.size(); ++i) {
    test::Bytes data;
    data.reserve(sizes[i]);
    const int kind = static_cast<int>(i % 3);
    while (data.size() < sizes[i]) {
      if (kind == 0) {
        // The size test inside the loop cuts the last word short, so the file gets exactly
        // sizes[i] bytes.
        for (const char* w = words[rng() % 6]; *w && data.size() < sizes[i]; ++w) data.push_back(static_cast<uint8_t>(*w));
      } else if (kind == 1) {
        // The counter repeats after 256 bytes, since 7 * 256 is a multiple of 256, and moves up by
        // one every 512: byte 0 is 0, byte 1 is 7, byte 512 is 1.
        data.push_back(static_cast<uint8_t>(data.size() * 7 + (data.size() >> 9)));
      } else {
        data.push_back(static_cast<uint8_t>(rng()));
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "in/f.k%02zu", i);
    paths.push_back(dir / name);
    test::WriteFileBytes(paths.back(), data);
  }
  return paths;
}

// Builds the reference archive on one thread, with one session per group. Groups are half-open
// index ranges into paths. With appendFirst the archive must already exist, because even the first
// group is then added through Open instead of Create.
test::Bytes Sequential(const std::string& archive, const std::vector<std::string>& paths,
                       const std::vector<FileGroup>& groups, bool appendFirst) {
  for (size_t g = 0; g < groups.size(); ++g) {
    // Declared inside the loop so that each session ends before the next one opens the same file,
    // and before the bytes are read back.
    ArchiveSession s;
    s.Configure(1 << 20, 1, true);
    if (g == 0 && !appendFirst) EXPECT_EQ(s.Create(archive), kOk);
    else EXPECT_EQ(s.Open(archive), kOk);
    const std::vector<std::string> names(paths.begin() + static_cast<long>(groups[g].first),
                                         paths.begin() + static_cast<long>(groups[g].end));
    EXPECT_EQ(AddFiles(s, names, false), static_cast<int>(names.size()));
  }
  return test::ReadFileBytes(archive);
}

void ExpectExtractsToInput(const test::TempDir& dir, const std::string& archive, const std::vector<std::string>& paths,
                           unsigned threads) {
  // A folder per thread count keeps the results apart, so files left by the 1-thread run cannot
  // satisfy the comparison for the 4-thread run.
  const std::string out = dir / ("out" + std::to_string(threads));
  ArchiveSession s;
  ASSERT_EQ(s.Open(archive, false), kOk);
  EXPECT_EQ(ExtractFiles(s, {"*"}, out, false, nullptr, threads), static_cast<int>(paths.size()));
  for (const std::string& p : paths) {
    const std::string name = ArchiveSession::StoredName(p);
    EXPECT_EQ(test::ReadFileBytes(out + "/" + name), test::ReadFileBytes(p)) << name << " with " << threads;
  }
}

TEST(AddFilesParallel, ArchiveIsCreateOfTheFirstGroupAndAppendsOfTheOthers) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;
    unsigned threads;
    size_t groups;  // how many blocks the cut gives
  };
  const std::vector<Case> cases = {
      {"several groups on three threads", {30000, 70000, 5000, 90000, 20000, 40000, 64000, 1000, 80000}, 3, 5},
      {"one thread: one block, as without threads", {30000, 70000, 5000, 90000}, 1, 1},
      {"fewer files than threads", {90000, 90000}, 8, 2},
      {"empty files among the others", {0, 80000, 0, 0, 80000, 0, 80000, 0}, 2, 3},
      {"only empty files", {0, 0, 0}, 4, 1},
  };
  // The same rule goes to CutGroups and to AddFilesParallel below; with different rules the
  // predicted groups would not describe the blocks written.
  GroupingRule rule;
  rule.minGroupBytes = 16384;
  rule.perFileWeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, c.sizes, 7);
    std::vector<uint64_t> sizes(c.sizes.begin(), c.sizes.end());
    const std::vector<FileGroup> groups = CutGroups(sizes, c.threads, rule);
    // Pins the cut to the count written in the table before groups serves as the model for the
    // reference archive.
    ASSERT_EQ(groups.size(), c.groups);

    const std::string parallel = dir / "p.nza";
    ArchiveSession s;
    s.Configure(1 << 20, 1, true);
    ASSERT_EQ(s.Create(parallel), kOk);
    ParallelReport report;
    EXPECT_EQ(AddFilesParallel(s, {dir / "in/*"}, false, nullptr, true, c.threads, &report, rule),
              static_cast<int>(paths.size()));
    s.Close();
    EXPECT_EQ(report.blocks, c.groups);
    // A thread needs a block to work on: two files on 8 threads give 2 blocks, so at most 2
    // threads may be reported.
    EXPECT_LE(report.threads, std::min<size_t>(c.threads, c.groups));

    EXPECT_EQ(test::ReadFileBytes(parallel), Sequential(dir / "s.nza", paths, groups, false));
    ExpectExtractsToInput(dir, parallel, paths, 1);
    ExpectExtractsToInput(dir, parallel, paths, 4);
  }
}

TEST(AddFilesParallel, AppendsItsBlocksAfterTheExistingOnes) {
  test::TempDir dir;
  const std::vector<std::string> paths = MakeFiles(dir, {50000, 60000, 70000, 80000}, 11);
  GroupingRule rule;
  rule.minGroupBytes = 16384;
  rule.perFileWeight = 0;
  const std::vector<FileGroup> groups = CutGroups({50000, 60000, 70000, 80000}, 2, rule);
  // With a single group the comparison would not show that several new blocks land in order.
  ASSERT_GT(groups.size(), 1u);
  test::WriteFileText(dir / "first.txt", "the block that was there before\n");
  const std::string parallel = dir / "p.nza";
  const std::string sequential = dir / "s.nza";
  for (const std::string& archive : {parallel, sequential}) {
    ArchiveSession s;
    s.Configure(1 << 20, 1, true);
    ASSERT_EQ(s.Create(archive), kOk);
    ASSERT_EQ(AddFiles(s, {dir / "first.txt"}, false), 1);
  }
  {
    ArchiveSession s;
    s.Configure(1 << 20, 1, true);
    ASSERT_EQ(s.Open(parallel), kOk);
    EXPECT_EQ(AddFilesParallel(s, {dir / "in/*"}, false, nullptr, true, 2, nullptr, rule), 4);
  }
  EXPECT_EQ(test::ReadFileBytes(parallel), Sequential(sequential, paths, groups, true));
}

// The session is never opened. A pattern that matches nothing still returns 0, and kErrNotOpen
// comes only once there is a file to add.
TEST(AddFilesParallel, NothingCollectedOrNoArchive) {
  test::TempDir dir;
  ArchiveSession closed;
  EXPECT_EQ(AddFilesParallel(closed, {dir / "nothing*"}, true, nullptr, true, 4), 0);
  test::WriteFileText(dir / "f.txt", "data");
  EXPECT_EQ(AddFilesParallel(closed, {dir / "f.txt"}, false, nullptr, true, 4), kErrNotOpen);
}

}  // namespace
}  // namespace nza
