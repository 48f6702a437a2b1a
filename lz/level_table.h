// The compression levels, one row each: which parser codes a run, the shape
// of the main hash table, the optimal parser's look-ahead limits and which
// level dense runs fall back to. Every place that needs a level's settings
// (the engine settings, the LZ entry point, the block layer, tests and
// benchmarks) reads them here.
// Format: not part of it; no level is recorded in an archive.
#pragma once

#include <cstdint>

namespace nza {

enum class LzParser : uint8_t {
  Greedy,   // one candidate per source, best score at once
  Lazy,     // scored candidates with a one-position look-ahead
  Optimal,  // priced shortest path over hash-bucket candidates
  Tree,     // priced shortest path over binary-tree matches, every length
};

struct LevelRow {
  uint8_t level;
  LzParser parser;
  int32_t hashWays;    // slots per main-table bucket
  uint32_t longLen;    // Optimal: a candidate longer than this starts a countdown...
  uint32_t lookSteps;  // ...of this many searched positions before the jump
  uint8_t denseLevel;  // level that codes runs of nearly incompressible data
  bool binaryTree;     // the match finder keeps a binary tree over the window
  bool textFilter;     // text runs go through the word filter (when the filters are on)
  bool channelChoice;  // a channel piece goes to LZ when that is estimated smaller
  uint32_t niceLen;    // Tree: a match this long is coded at once; the tree compares no further
  uint32_t treeDepth;  // Tree: nodes one tree walk visits at most
};

inline constexpr LevelRow kLevelRows[] = {
    {0, LzParser::Greedy, 1, 0, 0, 0, false, true, false, 0, 0},
    {1, LzParser::Lazy, 1, 0, 0, 0, false, true, false, 0, 0},
    {2, LzParser::Optimal, 1, 2, 3, 0, false, true, false, 0, 0},
    {3, LzParser::Optimal, 2, 10, 6, 0, false, true, false, 0, 0},
    {4, LzParser::Optimal, 8, 32, 24, 0, false, true, false, 0, 0},
    {5, LzParser::Tree, 1, 0, 0, 5, true, false, true, 256, 48},
};

inline constexpr uint32_t kLevelCount = sizeof(kLevelRows) / sizeof(kLevelRows[0]);
inline constexpr uint8_t kDefaultLevel = 2;
inline constexpr uint8_t kTreeLevel = 5;  // the strongest level, -mx on the command line
// The level a tree row falls back to when the tree could not be allocated.
inline constexpr uint8_t kTreeFallbackLevel = 4;

// The row of a level; a level the table does not hold reads as the default.
constexpr const LevelRow& LevelRowOf(uint32_t level) {
  return level < kLevelCount ? kLevelRows[level] : kLevelRows[kDefaultLevel];
}

// Levels a user selects: 1 and up; level 0 only codes dense runs.
constexpr bool IsUserLevel(uint32_t level) { return level >= 1 && level < kLevelCount; }

}  // namespace nza
