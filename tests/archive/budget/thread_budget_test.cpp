#include <gtest/gtest.h>

#include "archive/budget/thread_budget.h"
#include "lz/level_table.h"
#include "platform/platform.h"

namespace nza {
namespace {

TEST(ThreadBudget, ThreadsAreLoweredToStayWithinHalfTheMemory) {
  constexpr uint64_t kGiB = 1ull << 30;
  struct Case {
    const char* what;
    unsigned wanted;
    uint64_t perThread;
    uint64_t physical;
    unsigned threads;
  };
  const std::vector<Case> cases = {
      {"plenty of memory", 8, 100u << 20, 64 * kGiB, 8},
      {"half of 4 GiB holds two 1 GiB engines", 8, kGiB, 4 * kGiB, 2},
      {"one engine larger than the share still runs", 8, 16 * kGiB, 4 * kGiB, 1},
      {"memory unknown: no lowering", 6, kGiB, 0, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(ThreadsWithinMemory(c.wanted, c.perThread, c.physical), c.threads) << c.what;
  EXPECT_EQ(ThreadsWithinMemory(0, 1, 64 * kGiB), platform::CoreCount());
  EXPECT_GE(platform::CoreCount(), 1u);
}

TEST(ThreadBudget, AnEngineOfTheLargestWindowTakesWindowAndHashTable) {
  // -d512 at every level: the 512 MB window and a 128 MB main hash table.
  for (uint8_t level : {1, 2, 3, 4}) {
    EngineSettings settings;
    settings.SetLevel(level);
    const uint64_t bytes = CompressingBytes(settings, 512u << 20, 0);
    EXPECT_GE(bytes, 640ull << 20) << int(level);
    EXPECT_LE(bytes, 660ull << 20) << int(level);
  }
  // 16 GiB of memory run at most 12 such engines.
  EngineSettings settings;
  EXPECT_EQ(ThreadsWithinMemory(64, CompressingBytes(settings, 512u << 20, 0), 16ull << 30), 12u);
}

TEST(ThreadBudget, TheTreeLevelCountsItsTree) {
  // -mx -d32: window, one-way main table, 8 bytes of tree links per window
  // byte, 32 MB of heads and the batches' storage; 16 GiB then run at most 18
  // such engines.
  EngineSettings settings;
  settings.SetLevel(kTreeLevel);
  const uint64_t bytes = CompressingBytes(settings, 32u << 20, 0);
  EXPECT_GE(bytes, 432ull << 20);
  EXPECT_LE(bytes, 444ull << 20);
  EXPECT_EQ(ThreadsWithinMemory(64, bytes, 16ull << 30), 18u);
}

}  // namespace
}  // namespace nza
