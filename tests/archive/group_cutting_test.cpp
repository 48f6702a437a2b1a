/*
 * Checks how CutGroups divides a list of file sizes into consecutive groups for a number of
 * threads. The tests set a GroupingRule, cut, and compare the group ends or the group count;
 * ExpectSoundCut tests the rules that hold for a cut whatever its exact places. Most tests set
 * perFileWeight to 0 so that the expected cuts follow from the sizes alone.
 */
#include <gtest/gtest.h>

#include "archive/group_cutting.h"

namespace nza {
namespace {

// Every file in exactly one group, in order, no group empty, the byte counts
// right, and no group below the minimum unless it is the only one.
void ExpectSoundCut(const std::vector<uint64_t>& sizes, const std::vector<FileGroup>& groups,
                    const GroupingRule& rule) {
  if (sizes.empty()) {
    EXPECT_TRUE(groups.empty());
    return;
  }
  ASSERT_FALSE(groups.empty());
  size_t next = 0;
  for (const FileGroup& g : groups) {
    EXPECT_EQ(g.first, next);
    EXPECT_LT(g.first, g.end);
    uint64_t bytes = 0, weight = 0;
    // The minimum applies to the weight, which adds perFileWeight for each file, while g.bytes is
    // the plain sum. The second bound keeps a group end past the list from reading outside it; the
    // last check then reports it.
    for (size_t i = g.first; i < g.end && i < sizes.size(); ++i) bytes += sizes[i], weight += sizes[i] + rule.perFileWeight;
    EXPECT_EQ(g.bytes, bytes);
    if (groups.size() > 1) {
      EXPECT_GE(weight, rule.minGroupBytes);
    }
    next = g.end;
  }
  EXPECT_EQ(next, sizes.size());
}

// Groups follow one another without gaps, so their ends alone describe the whole cut.
std::vector<size_t> Ends(const std::vector<FileGroup>& groups) {
  std::vector<size_t> ends;
  for (const FileGroup& g : groups) ends.push_back(g.end);
  return ends;
}

TEST(CutGroups, CasesGiveTheExpectedGroups) {
  GroupingRule rule;
  rule.groupsPerThread = 2;
  rule.minGroupBytes = 1000;
  rule.perFileWeight = 0;
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
    unsigned threads;
    std::vector<size_t> ends;  // one past the last file of each group
  };
  const std::vector<uint64_t> eightEqual(8, 1000);
  // Small files join a neighbour until the minimum of 1000 is met: 10 + 10 is too little on either
  // side of the huge file, so all five stay together, while 2000 + 2000 stands alone on both
  // sides. The tail of 500 makes the last group 4500.
  const std::vector<Case> cases = {
      {"no files", {}, 4, {}},
      {"one thread keeps one group", eightEqual, 1, {8}},
      {"equal files, two groups per thread", eightEqual, 2, {2, 4, 6, 8}},
      {"more groups than files", eightEqual, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"the minimum allows six: four, one per thread", std::vector<uint64_t>(12, 500), 4, {3, 6, 9, 12}},
      {"fewer files than threads", {5000, 5000}, 8, {1, 2}},
      {"one huge file among small ones", {2000, 2000, 100000, 2000, 2000}, 4, {2, 3, 5}},
      {"tiny files before a huge one join it", {10, 10, 100000, 10, 10}, 4, {5}},
      {"one huge file alone", {1u << 30}, 4, {1}},
      {"everything below the minimum", {100, 200, 300}, 4, {3}},
      {"empty files only", {0, 0, 0, 0}, 4, {4}},
      {"a small tail joins the group before it", {4000, 4000, 4000, 4000, 500}, 2, {1, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    const std::vector<FileGroup> groups = CutGroups(c.sizes, c.threads, rule);
    ExpectSoundCut(c.sizes, groups, rule);
    EXPECT_EQ(Ends(groups), c.ends) << c.what;
  }
}

TEST(CutGroups, CutsMoveToWhereANewKindOfFileStarts) {
  GroupingRule rule;
  rule.minGroupBytes = 100;
  rule.perFileWeight = 0;
  rule.kindReach = 35;
  const std::vector<uint64_t> sizes(20, 100);
  std::vector<bool> kinds(20, false);
  // The even cuts lie at 5, 10 and 15. Each has a new kind one file away, so they move to 6, 9 and
  // 16.
  kinds[6] = kinds[9] = kinds[16] = true;
  EXPECT_EQ(Ends(CutGroups(sizes, 2, rule)), (std::vector<size_t>{5, 10, 15, 20}));
  const std::vector<FileGroup> moved = CutGroups(sizes, 2, rule, kinds);
  ExpectSoundCut(sizes, moved, rule);
  EXPECT_EQ(Ends(moved), (std::vector<size_t>{6, 9, 16, 20}));
  // A new kind too far from the ideal place does not pull the cut.
  std::vector<bool> far(20, false);
  // File 8 is two files from the cut at 10 and three from the one at 5, both out of reach.
  far[8] = true;
  EXPECT_EQ(Ends(CutGroups(sizes, 2, rule, far)), (std::vector<size_t>{5, 10, 15, 20}));
}

TEST(CutGroups, ManyTinyFilesAreSpreadByTheirCountToo) {
  // Ten thousand files of 10 bytes: by bytes alone they would make one group
  // below any sensible minimum; the per-file weight spreads them.
  GroupingRule rule;
  // The files hold 100000 bytes in all, under the minimum of 1048576, so only the default
  // perFileWeight can bring several groups about.
  rule.minGroupBytes = 1 << 20;
  const std::vector<uint64_t> sizes(10000, 10);
  const std::vector<FileGroup> groups = CutGroups(sizes, 4, rule);
  ExpectSoundCut(sizes, groups, rule);
  ASSERT_GE(groups.size(), 4u);
  for (const FileGroup& g : groups) EXPECT_LE(g.end - g.first, sizes.size() / 2);
}

TEST(CutGroups, EmptyFilesBetweenLargeOnesStayWithTheirNeighbours) {
  GroupingRule rule;
  rule.minGroupBytes = 1000;
  rule.perFileWeight = 0;
  const std::vector<uint64_t> sizes = {3000, 0, 0, 3000, 0, 3000, 0, 0, 3000, 0};
  const std::vector<FileGroup> groups = CutGroups(sizes, 2, rule);
  ExpectSoundCut(sizes, groups, rule);
  // With no weight per file, a group of empty files would miss the minimum. Four groups therefore
  // mean one large file in each.
  EXPECT_EQ(groups.size(), 4u);
}

}  // namespace
}  // namespace nza
