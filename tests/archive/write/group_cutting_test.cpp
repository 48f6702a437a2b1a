#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <queue>

#include "archive/write/group_cutting.h"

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
    for (size_t i = g.first; i < g.end && i < sizes.size(); ++i) bytes += sizes[i], weight += sizes[i] + rule.perFileWeight;
    EXPECT_EQ(g.bytes, bytes);
    if (groups.size() > 1) {
      EXPECT_GE(weight, rule.minGroupBytes);
    }
    next = g.end;
  }
  EXPECT_EQ(next, sizes.size());
}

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

uint64_t LargestWork(const std::vector<FileGroup>& groups, const std::vector<uint64_t>& work) {
  uint64_t largest = 0;
  for (const FileGroup& g : groups) {
    uint64_t w = 0;
    for (size_t i = g.first; i < g.end; ++i) w += work[i];
    largest = std::max(largest, w);
  }
  return largest;
}

TEST(CutGroups, GroupsAreBalancedByWorkNotBytes) {
  // Equal bytes, but the first half of the files takes three times as long
  // per byte as the second: cut by bytes, one group of four is 3x slower.
  GroupingRule rule;
  rule.minGroupBytes = 1000;
  rule.perFileWeight = 0;
  const std::vector<uint64_t> sizes(40, 1000);
  std::vector<uint64_t> work(40, 1000);
  for (size_t i = 0; i < 20; ++i) work[i] = 3000;
  const std::vector<FileGroup> byBytes = CutGroups(sizes, 2, rule);
  const std::vector<FileGroup> byWork = CutGroups(sizes, 2, rule, work);
  ExpectSoundCut(sizes, byWork, rule);
  ASSERT_EQ(byWork.size(), 4u);
  EXPECT_EQ(Ends(byBytes), (std::vector<size_t>{10, 20, 30, 40}));
  // 80000 units of work: 20000 each, the slow files spread over more groups.
  EXPECT_LE(LargestWork(byWork, work), 21000u);
  EXPECT_LT(byWork[0].end - byWork[0].first, byWork[3].end - byWork[3].first);
}

uint64_t FinishLongestFirst(std::vector<FileGroup> groups, unsigned threads);

TEST(CutGroups, ExtractionTimeIsBalancedBesideTheWork) {
  // Equal work everywhere, but the last quarter of the files extracts four
  // times as slowly as the rest (residual-coded audio among LZ data): cut by
  // work alone the last group holds 8/14 of the extraction time.
  GroupingRule rule;
  rule.groupsPerThread = 1;
  rule.minGroupBytes = 1000;
  rule.perFileWeight = 0;
  rule.ring = false;  // the row first; the ring below
  const std::vector<uint64_t> sizes(80, 1000), work(80, 1000);
  std::vector<uint64_t> decode(80, 100);
  for (size_t i = 60; i < 80; ++i) decode[i] = 400;
  const auto largestShare = [&](const std::vector<FileGroup>& groups, const std::vector<uint64_t>& of) {
    uint64_t all = 0;
    for (uint64_t v : of) all += v;
    return static_cast<double>(LargestWork(groups, of)) / static_cast<double>(all);
  };
  const std::vector<FileGroup> byWork = CutGroups(sizes, 4, rule, work);
  EXPECT_EQ(Ends(byWork), (std::vector<size_t>{20, 40, 60, 80}));
  EXPECT_DOUBLE_EQ(largestShare(byWork, decode), 8.0 / 14.0);
  const std::vector<FileGroup> both = CutGroups(sizes, 4, rule, work, {}, decode);
  ExpectSoundCut(sizes, both, rule);
  ASSERT_EQ(both.size(), 4u);
  // The larger share of either is now the least that whole files allow
  // (0.325, found by trying every cut), where work alone left 0.57.
  EXPECT_LE(std::max(largestShare(both, decode), largestShare(both, work)), 0.325 + 1e-9);
  // Without extraction times, or with even ones, the cut is the work's.
  EXPECT_EQ(Ends(CutGroups(sizes, 4, rule, work, {}, std::vector<uint64_t>(80, 7))), Ends(byWork));
  // A ring (five blocks, the first and last compressed on one thread)
  // balances the work better, each block's extraction within 5% of the
  // row's bound.
  rule.ring = true;
  const std::vector<FileGroup> ring = CutGroups(sizes, 4, rule, work, {}, decode);
  ExpectSoundCut(sizes, ring, rule);
  ASSERT_EQ(ring.size(), 5u);
  EXPECT_LT(FinishLongestFirst(ring, 4), 0.325 * 80000 * 0.95);
  EXPECT_LE(largestShare(ring, decode), 0.325 * 1.05 + 1e-9);
}

TEST(CutGroups, ASlowFileAmongFastOnesIsBalancedAsFarAsWholeFilesAllow) {
  GroupingRule rule;
  rule.groupsPerThread = 1;
  rule.minGroupBytes = 1000;
  rule.perFileWeight = 0;
  struct Case {
    const char* what;
    std::vector<uint64_t> work;
    uint64_t largest;  // the least largest group whole files allow
    uint64_t size = 1000;  // of every file
  };
  const std::vector<Case> cases = {
      {"a slow file in the middle", {100, 100, 100, 100, 900, 100, 100, 100, 100}, 900},
      {"a slow file first", {1000, 200, 200, 200, 200, 200, 200}, 1000},
      {"slow files last", {100, 100, 100, 100, 100, 100, 600, 600}, 600},
      {"evenly slow and fast", {400, 100, 400, 100, 400, 100, 400, 100}, 500},
      {"one huge file among tiny ones", {5, 5, 5, 100000, 5, 5}, 100000},
      {"fewer files than threads", {700, 300}, 700},
      {"many tiny files", std::vector<uint64_t>(4000, 3), 3000},
      // Empty files (below any minimum) take their opening only: one group.
      {"empty files", {12, 12, 12, 12, 12, 12, 12, 12}, 96, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint64_t> sizes(c.work.size(), c.size);
    const std::vector<FileGroup> groups = CutGroups(sizes, 4, rule, c.work);
    ExpectSoundCut(sizes, groups, rule);
    EXPECT_EQ(LargestWork(groups, c.work), c.largest) << c.what;
  }
}

TEST(CutGroups, CutsAvoidBoundariesThatShareMuch) {
  GroupingRule rule;
  rule.minGroupBytes = 100;
  rule.perFileWeight = 0;
  rule.tolerance = 20;
  rule.sharedStep = 10;
  const std::vector<uint64_t> sizes(20, 100);
  const std::vector<uint64_t> work(20, 100);
  std::vector<uint64_t> shared(20, 0);
  // Much is shared across the cuts that equal work asks for; the next
  // boundaries (5% of the work away) share nothing.
  shared[5] = shared[10] = shared[15] = 5000;
  EXPECT_EQ(Ends(CutGroups(sizes, 2, rule, work)), (std::vector<size_t>{5, 10, 15, 20}));
  const std::vector<FileGroup> moved = CutGroups(sizes, 2, rule, work, shared);
  ExpectSoundCut(sizes, moved, rule);
  for (size_t i = 0; i + 1 < moved.size(); ++i) EXPECT_EQ(shared[moved[i].end], 0u) << moved[i].end;
  EXPECT_LE(LargestWork(moved, work), 600u);
  // Beyond the tolerance balance wins: everything shares much.
  const std::vector<uint64_t> everywhere(20, 5000);
  EXPECT_EQ(Ends(CutGroups(sizes, 2, rule, work, everywhere)), (std::vector<size_t>{5, 10, 15, 20}));
  // A cut that would have to move far stays where balance wants it.
  std::vector<uint64_t> wide(20, 5000);
  wide[1] = wide[19] = 0;
  EXPECT_EQ(LargestWork(CutGroups(sizes, 2, rule, work, wide), work), 500u);
}

TEST(CutGroups, ManyTinyFilesAreSpreadByTheirCountToo) {
  // Ten thousand files of 10 bytes: by bytes alone they would make one group
  // below any sensible minimum; the per-file weight spreads them.
  GroupingRule rule;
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
  EXPECT_EQ(groups.size(), 4u);
}

// When the workers are done: they take the groups with the most work first,
// each the next group as soon as it is free.
uint64_t FinishLongestFirst(std::vector<FileGroup> groups, unsigned threads) {
  std::sort(groups.begin(), groups.end(), [](const FileGroup& a, const FileGroup& b) { return a.work > b.work; });
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> free;
  for (unsigned t = 0; t < threads; ++t) free.push(0);
  uint64_t last = 0;
  for (const FileGroup& g : groups) {
    const uint64_t done = free.top() + g.work;
    free.pop();
    free.push(done);
    last = std::max(last, done);
  }
  return last;
}

TEST(CutGroups, ASlowFileOffTheMiddleLetsTheFirstAndLastGroupShareAThread) {
  // 2 2 2 10 2 2 2 2 on two threads: in a row the best is 16 | 8; as a ring
  // 2 2 | 2 10 | 2 2 2 2, the first and last groups (4 + 8) on one thread.
  GroupingRule rule;
  rule.groupsPerThread = 1;
  rule.minGroupBytes = 2000;
  rule.perFileWeight = 0;
  const std::vector<uint64_t> sizes(8, 1000);
  const std::vector<uint64_t> work = {200, 200, 200, 1000, 200, 200, 200, 200};
  struct Case {
    const char* what;
    bool ring;
    uint64_t minimum;
    std::vector<size_t> ends;
    uint64_t finish;
  };
  const std::vector<Case> cases = {
      {"ring", true, 2000, {2, 4, 8}, 1200},
      {"no ring asked for", false, 2000, {4, 8}, 1600},
      // Three files at least in each arc: 2 10 2 | 2 2 2 + 2 2 (or the
      // same turned by one file).
      {"a larger minimum", true, 3000, {}, 1400},
  };
  for (const Case& c : cases) {
    rule.ring = c.ring;
    rule.minGroupBytes = c.minimum;
    const std::vector<FileGroup> groups = CutGroups(sizes, 2, rule, work);
    if (!c.ends.empty()) {
      EXPECT_EQ(Ends(groups), c.ends) << c.what;
    }
    EXPECT_EQ(FinishLongestFirst(groups, 2), c.finish) << c.what;
    // Each arc holds the minimum; the ring's two parts together.
    const bool wraps = groups.size() == 3;
    for (size_t g = wraps ? 1 : 0; g < groups.size() - (wraps ? 1 : 0); ++g) {
      EXPECT_GE(groups[g].bytes, c.minimum) << c.what;
    }
    if (wraps) {
      EXPECT_GE(groups.front().bytes + groups.back().bytes, c.minimum) << c.what;
    }
  }
  // Work that a row already balances keeps one group per thread.
  rule.ring = true;
  rule.minGroupBytes = 2000;
  EXPECT_EQ(Ends(CutGroups(sizes, 2, rule, std::vector<uint64_t>(8, 200))), (std::vector<size_t>{4, 8}));
}

}  // namespace
}  // namespace nza
