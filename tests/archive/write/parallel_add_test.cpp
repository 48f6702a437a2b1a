// The multi-threaded create and append against the one-thread driver: the
// archive must be, byte for byte, a create of the first group followed by an
// append of every further group, and extract to the input.
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

#include "archive/drivers.h"
#include "common/error_codes.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

// Files with distinct extensions (the sort has a single order) and contents
// of several kinds: words, a counter pattern, noise, nothing.
std::vector<std::string> MakeFiles(const test::TempDir& dir, const std::vector<uint32_t>& sizes, uint32_t seed) {
  // The fixed seed makes every run write the same bytes, so a mismatch between two archives can be
  // reproduced.
  std::mt19937 rng(seed);
  const char* words[] = {"block ", "window ", "group ", "thread ", "match\n", "queue "};
  std::vector<std::string> paths;
  for (size_t i = 0; i < sizes.size(); ++i) {
    test::Bytes data;
    data.reserve(sizes[i]);
    // The index alone picks the kind, so files 0, 3 and 6 hold words, 1, 4 and 7 the counter and
    // 2, 5 and 8 noise. A size of 0 skips the loop below and leaves an empty file, whatever its
    // kind.
    const int kind = static_cast<int>(i % 3);
    while (data.size() < sizes[i]) {
      if (kind == 0) {
        // The size is tested per character, so the last word may be cut short and the file still
        // gets exactly sizes[i] bytes.
        for (const char* w = words[rng() % 6]; *w && data.size() < sizes[i]; ++w) data.push_back(static_cast<uint8_t>(*w));
      } else if (kind == 1) {
        // The low byte repeats every 256 steps until the shifted term moves it: position 0 gives
        // 0, and position 512 gives 3584 + 1, whose low byte is 1.
        data.push_back(static_cast<uint8_t>(data.size() * 7 + (data.size() >> 9)));
      } else {
        data.push_back(static_cast<uint8_t>(rng()));
      }
    }
    char name[32];
    // The zero padding keeps name order equal to index order beyond ten files: k02 sorts before
    // k10, where k2 would not.
    std::snprintf(name, sizeof name, "in/f.k%02zu", i);
    paths.push_back(dir / name);
    test::WriteFileBytes(paths.back(), data);
  }
  return paths;
}

// The groups the driver cuts the files into (in this order) with the
// settings of the tests (1 MB window, level 1).
std::vector<FileGroup> Plan(const std::vector<std::string>& paths, unsigned threads, const GroupingRule& rule) {
  std::vector<FileRecord> files;
  for (const std::string& p : paths) files.emplace_back(p, test::ReadFileBytes(p).size());
  // This session is never opened; it only turns the Configure arguments into the settings and
  // dictionary size the planner takes. They must equal those of the sessions that write, or the
  // plan may differ from the cut being tested.
  ArchiveSession s;
  s.Configure(1 << 20, 1, true);
  return PlanGroups(files, s.settings, s.requestedDictSize, threads, rule);
}

// Builds the reference archive with one session and one AddFiles call per group, then returns its
// bytes. With three groups the calls are Create, Open, Open; with appendFirst they are Open three
// times, so the archive must already exist.
test::Bytes Sequential(const std::string& archive, const std::vector<std::string>& paths,
                       const std::vector<FileGroup>& groups, bool appendFirst, bool keepInfo = false) {
  for (size_t g = 0; g < groups.size(); ++g) {
    // Declared inside the loop, so each session is destroyed before the next one opens the archive
    // and before the final read.
    ArchiveSession s;
    s.Configure(1 << 20, 1, true);
    s.keepFileInfo = keepInfo;
    if (g == 0 && !appendFirst) EXPECT_EQ(s.Create(archive), kOk);
    else EXPECT_EQ(s.Open(archive), kOk);
    // A group is a half-open range of indexes into paths: first 2 and end 5 give files 2, 3 and 4.
    const std::vector<std::string> names(paths.begin() + static_cast<long>(groups[g].first),
                                         paths.begin() + static_cast<long>(groups[g].end));
    EXPECT_EQ(AddFiles(s, names, false), static_cast<int>(names.size()));
  }
  return test::ReadFileBytes(archive);
}

void ExpectExtractsToInput(const test::TempDir& dir, const std::string& archive, const std::vector<std::string>& paths,
                           unsigned threads) {
  // Each thread count gets its own folder, so a second extraction can't pass on files left by the
  // first.
  const std::string out = dir / ("out" + std::to_string(threads));
  ArchiveSession s;
  // A failed ASSERT returns from this helper only; the calling test carries on.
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
    bool severalBlocks;  // whether the cut gives more than one block
  };
  const std::vector<Case> cases = {
      {"several groups on three threads", {30000, 70000, 5000, 90000, 20000, 40000, 64000, 1000, 80000}, 3, true},
      {"one thread: one block, as without threads", {30000, 70000, 5000, 90000}, 1, false},
      {"fewer files than threads", {90000, 90000}, 8, true},
      {"empty files among the others", {0, 80000, 0, 0, 80000, 0, 80000, 0}, 2, true},
      {"only empty files", {0, 0, 0}, 4, false},
  };
  GroupingRule rule;
  // The same rule goes to Plan and to AddFilesParallel; different rules could cut the files
  // differently and break the byte comparison.
  rule.minGroupBytes = 16384;
  rule.perFileWeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, c.sizes, 7);
    const std::vector<FileGroup> groups = Plan(paths, c.threads, rule);
    // Guards the case itself: if the planner stopped cutting here, the comparison below would
    // still pass without testing several blocks.
    ASSERT_EQ(groups.size() > 1, c.severalBlocks);

    const std::string parallel = dir / "p.nza";
    ArchiveSession s;
    s.Configure(1 << 20, 1, true);
    ASSERT_EQ(s.Create(parallel), kOk);
    ParallelReport report;
    EXPECT_EQ(AddFilesParallel(s, {dir / "in/*"}, false, nullptr, true, c.threads, &report, rule),
              static_cast<int>(paths.size()));
    // The session is still in scope when the file is read below, so it has to be closed explicitly
    // first.
    s.Close();
    EXPECT_EQ(report.blocks, groups.size());
    // Only an upper bound: eight threads asked for with two groups may report at most 2.
    EXPECT_LE(report.threads, std::min<size_t>(c.threads, groups.size()));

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
  const std::vector<FileGroup> groups = Plan(paths, 2, rule);
  ASSERT_GT(groups.size(), 1u);
  test::WriteFileText(dir / "first.txt", "the block that was there before\n");
  const std::string parallel = dir / "p.nza";
  const std::string sequential = dir / "s.nza";
  // Both archives start from the same single block, so a later difference can only come from how
  // the groups were appended.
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
  // appendFirst is true because creating the archive here would lose the block written above.
  EXPECT_EQ(test::ReadFileBytes(parallel), Sequential(sequential, paths, groups, true));
}

TEST(AddFilesParallel, WithFileInformationEachBlockIsThatOfAnAppendWithIt) {
  // -i: CRCs in the marks, modes and times in the name filler, a link kept
  // as a link; each block exactly the one an append with -i of its group
  // writes, and the archive extracts to the input on one thread and on four.
  test::TempDir dir;
  std::vector<std::string> paths = MakeFiles(dir, {40000, 70000, 5000, 90000, 30000, 60000, 80000}, 5);
#ifndef _WIN32
  std::error_code ec;
  std::filesystem::create_symlink("f.k01", dir / "in/link.k04", ec);
  // Index 5 puts the link right after f.k04, which shares its extension, and before f.k05. If the
  // system refuses to make the link, the test runs on with the regular files.
  if (!ec) paths.insert(paths.begin() + 5, dir / "in/link.k04");
#endif
  GroupingRule rule;
  rule.minGroupBytes = 16384;
  rule.perFileWeight = 0;
  // Plan isn't used here because it measures each path by reading it, which for a link would give
  // the size of its target.
  std::vector<FileRecord> files = CollectInputs({dir / "in/*"}, false, nullptr, nullptr, true);
  ASSERT_EQ(files.size(), paths.size());
  // The group ranges are applied to paths in Sequential, so both lists must agree index by index.
  for (size_t i = 0; i < files.size(); ++i) ASSERT_EQ(files[i].path, paths[i]);
  ArchiveSession plan;
  plan.Configure(1 << 20, 1, true);
  const std::vector<FileGroup> groups = PlanGroups(files, plan.settings, plan.requestedDictSize, 3, rule);
  ASSERT_GT(groups.size(), 1u);

  const std::string parallel = dir / "p.nza";
  {
    ArchiveSession s;
    s.Configure(1 << 20, 1, true);
    s.keepFileInfo = true;
    ASSERT_EQ(s.Create(parallel), kOk);
    ParallelReport report;
    EXPECT_EQ(AddFilesParallel(s, {dir / "in/*"}, false, nullptr, false, 3, &report, rule),
              static_cast<int>(paths.size()));
    EXPECT_EQ(report.blocks, groups.size());
  }
  EXPECT_EQ(test::ReadFileBytes(parallel), Sequential(dir / "s.nza", paths, groups, false, true));
  for (unsigned threads : {1u, 4u}) {
    const std::string out = dir / ("out" + std::to_string(threads));
    ArchiveSession s;
    ASSERT_EQ(s.Open(parallel, false), kOk);
    DriverReport report;
    EXPECT_EQ(ExtractFiles(s, {"*"}, out, false, &report, threads), static_cast<int>(paths.size()));
    EXPECT_EQ(report.damaged, 0u);
    for (const std::string& p : paths) {
      const std::string name = ArchiveSession::StoredName(p);
#ifndef _WIN32
      if (name.find("link") != std::string::npos) {
        // The link is checked by its target text; reading through it would only compare the
        // contents of f.k01 again.
        EXPECT_EQ(std::filesystem::read_symlink(out + "/" + name), "f.k01");
        continue;
      }
#endif
      EXPECT_EQ(test::ReadFileBytes(out + "/" + name), test::ReadFileBytes(p)) << name << " with " << threads;
    }
  }
}

TEST(AddFilesParallel, NothingCollectedOrNoArchive) {
  test::TempDir dir;
  ArchiveSession closed;
  // With nothing to add the result is 0 even though no archive is open; the error below needs at
  // least one collected file.
  EXPECT_EQ(AddFilesParallel(closed, {dir / "nothing*"}, true, nullptr, true, 4), 0);
  test::WriteFileText(dir / "f.txt", "data");
  EXPECT_EQ(AddFilesParallel(closed, {dir / "f.txt"}, false, nullptr, true, 4), kErrNotOpen);
}

}  // namespace
}  // namespace nza
