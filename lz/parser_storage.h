// The compressor's working storage, one record per searcher: the hash tables
// every level but the tree level searches, and what the greedy, lazy,
// optimal and tree parsers keep between positions. All of it belongs to
// LzCompressor (lz/lz_compressor.h), which allocates and resets it; none of
// it reaches the archive except through the symbols the parsers choose.
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#pragma once

#include <cstdint>

#include "coder/lz_window.h"

namespace nza {

// ---- hash tables (lz/match_finder.h) ----
// An entry is a window position (bits 0..28) with bits 1..3 of the byte there
// (bits 29..31), so that most wrong entries are passed over without reading
// the window. Levels 0 to 4; the repeat check and the match cover read them too.
struct HashTables {
  uint32_t* table2 = nullptr;     // 65536 entries by the 2 bytes at a position
  uint32_t* table3 = nullptr;     // 65536 entries by a hash of the 3 bytes at a position
  uint32_t* mainTable = nullptr;  // 2^bits buckets of `ways` entries by a hash of 6 bytes, newest first
  uint8_t* mainAlloc = nullptr;   // the allocation mainTable lies in (mainTable is 64-byte aligned)
  int32_t bits = 0;               // main-table buckets: 2^bits (0..30)
  int32_t ways = 0;               // entries per bucket (1..64); with 1 a new entry replaces the old
  // The hashes of pos as PrepareHashes computed them, for InsertOne and
  // InsertRunStored (the optimal parser computes each position's hashes once).
  uint32_t cur2 = 0;
  uint32_t cur3 = 0;
  uint32_t curMain = 0;
};

// ---- score-based parsers (lz/greedy_parser.cpp, lz/lazy_parser.cpp) ----
struct ScoredCandidate {
  SymbolKind kind;
  uint32_t length;     // bytes covered
  uint32_t distOrRep;  // distance of a match, or repeat index of a repeat match
  uint32_t score;      // the higher the better; ties go to the one added first
};

// The candidates found at one position; element 0 is the literal.
struct CandidateSet {
  uint32_t count;
  ScoredCandidate c[32];  // the literal, up to 4 repeats, a short repeat, one per way, 2 short matches
};

// Level 0: the candidates of the current position only; nothing outlives a position.
struct GreedyStorage {
  CandidateSet set;
};

// Level 1. The optional probes are skipped while most recent positions found
// nothing: missCount / posCount is a miss rate over the recent past. Every
// position adds 1 to posCount and every miss 1 to missCount; when posCount
// reaches 2048 both are halved (missCount shifted, posCount back to 1024),
// so older positions weigh less and less. Above 90% the repeat and short
// repeat probes are skipped, above 80% the 3- and 2-byte tables. The first
// values stand for 1024 positions with 400 misses (39%): every probe is on
// when the window starts, and a stretch without any match turns the 3- and
// 2-byte probes off after some 1500 positions, the others after some 2600.
struct LazyStorage {
  static constexpr int32_t kFirstMisses = 400;
  static constexpr int32_t kFirstPositions = 1024;

  // sets[0]: the candidates of the position just searched, or, while a
  // candidate is deferred, those of the deferred candidate's position;
  // sets[1]: the candidates of the position after a deferred one.
  CandidateSet sets[2];
  uint32_t pending = 0;                 // 1 while a candidate is deferred to the next position
  int32_t missCount = kFirstMisses;     // positions (decayed) whose search found no candidate
  int32_t posCount = kFirstPositions;   // positions searched (decayed), 1024..2047
};

// ---- optimal parser of levels 2 to 4 (lz/optimal_parser.cpp) ----
constexpr uint32_t kParseNodeCount = kChunkSize + 1;  // one node per chunk offset, and the chunk end
// 13 entries per position cover 8 ways (4 repeats, a short repeat, 8 matches),
// so no candidate is ever dropped.
constexpr uint32_t kMatchListSize = kParseNodeCount * 13;

// One chunk offset of the shortest-path search.
struct ParseNode {
  uint8_t choice;      // on the chosen path, the step from here: 0 literal, else 1 + candidate index
  uint32_t stepLen;    // on the chosen path, that step's length
  uint32_t state;      // symbol state on the cheapest path to here
  uint32_t pathCost;   // price of the cheapest path to here from the segment start, 1/128 bit
  uint32_t firstCand;  // this offset's candidates: candidates[firstCand .. firstCand + candCount)
  uint16_t candCount;
  uint32_t rep[4];     // repeat distances on the cheapest path to here
  uint16_t back;       // offset the cheapest step into here starts at
  uint8_t backChoice;  // that step: 0 literal, else 1 + index among the candidates of `back`
  uint32_t backLen;    // that step's length
};

// Where an optimal-parser candidate copies from, in one word: a repeat match
// (repeat index 0..3), the short repeat, or a match at distance d >= 1. It
// is no symbol kind; the parser turns it into one when it prices and codes
// the candidate.
class CandidateSource {
 public:
  static constexpr CandidateSource Rep(uint32_t index) { return CandidateSource(index); }
  static constexpr CandidateSource ShortRep() { return CandidateSource(kShortRepCode); }
  static constexpr CandidateSource Match(uint32_t distance) { return CandidateSource(kShortRepCode + distance); }

  constexpr bool IsRep() const { return code_ < kShortRepCode; }
  constexpr bool IsShortRep() const { return code_ == kShortRepCode; }
  constexpr uint32_t RepIndex() const { return code_; }
  constexpr uint32_t Distance() const { return code_ - kShortRepCode; }
  constexpr uint32_t Code() const { return code_; }

 private:
  // Codes 0..3 are the repeat indexes; a match's code is its distance above
  // the short repeat's, which a distance of 0 (never a match) would take.
  static constexpr uint32_t kShortRepCode = 4;
  explicit constexpr CandidateSource(uint32_t code) : code_(code) {}
  uint32_t code_;
};

struct PathCandidate {
  CandidateSource source;
  uint16_t length;  // bytes covered
};

struct OptimalStorage {
  ParseNode* nodes = nullptr;            // kParseNodeCount nodes, reused for every chunk
  PathCandidate* candidates = nullptr;   // kMatchListSize entries: every node's candidates in turn
  uint32_t candidateCount = 0;           // entries of candidates in use in this chunk
};

// ---- binary-tree level (lz/tree_finder.h, lz/tree_parser.cpp) ----
constexpr uint32_t kTreeNone = 0xFFFFFFFFu;  // a tree link or head naming no position
constexpr uint32_t kTreeParseSpan = 4096;    // offsets one parse window may search
constexpr uint32_t kTreeMaxNice = 1024;      // the largest length the tree compares
// Nodes a window can reach: its offsets, a match, a literal and a repeat match.
constexpr uint32_t kTreeNodeCount = kTreeParseSpan + 2 * kTreeMaxNice + 8;

// One node of the strongest level's parser: the cheapest path found to this
// offset, and the last steps of that path. A path step is a main symbol
// (literal, match, short repeat or repeat match), optionally followed by a
// literal (tailLiteral) and then a repeat match at rep[0] of len2 bytes.
struct TreeParseNode {
  uint32_t price;      // cost from the window start, 1/128 bit
  uint32_t from;       // offset the step starts at
  uint32_t dist;       // match distance, or repeat index of a repeat match
  uint16_t len;        // bytes of the main symbol
  uint16_t len2;       // bytes of the closing repeat match at rep[0], 0 if none
  uint8_t kind;        // main symbol, a SymbolKind
  uint8_t tailLiteral; // 1: a literal follows the main symbol
  uint8_t state;       // symbol state after the step
  uint32_t rep[4];     // repeat distances after the step
};

// The storage of the tree level's batches (lz/tree_parser.cpp) as measured:
// the candidates found for two batches (the one parsed and the one found
// meanwhile; some 70 MB on tars of text and programs, whatever the thread
// count), the parsed paths and the parsing threads' models.
constexpr uint64_t kTreeBatchBytes = 80u << 20;
struct TreeBatchState;  // the batches of lz/tree_parser.cpp
void FreeTreeBatchState(TreeBatchState* state);

// The binary-tree match finder and its parser's nodes. When they cannot be
// allocated, sons is null and the level's runs go to the hash-table parser.
struct TreeStorage {
  uint32_t* sons = nullptr;      // two links per window position: its smaller and its larger subtree
  uint32_t* heads = nullptr;     // 2^bits roots by a hash of 4 bytes, kTreeNone when empty
  int32_t bits = 0;              // 14..23: the largest with 2^bits at most half the window size
  TreeParseNode* nodes = nullptr;  // kTreeNodeCount nodes of one parse window
  TreeBatchState* batchState = nullptr;  // made by the first run, kept until Release
};

}  // namespace nza
