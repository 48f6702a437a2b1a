// The LZ window with its position and repeat distances, shared by encoder and
// decoder, and the compressor's match-finder and parser storage.
//
// Operations are grouped by the folder that implements them:
//   coder/lz_model.cpp      Init, Reset, Release, PutBytes
//   coder/lz_decoder.cpp    DecodeBlock
//   lz/match_finder.h       hashes, entries, inserts and candidate rules (inline)
//   lz/lz_encode.cpp        LzEncode, ParseGreedy, ParseLazy
//   lz/optimal_parser.cpp   ParseOptimal, CollectCandidates, EmitPath, prices
//   lz/repeat_check.cpp     CheckRepeat, ProbeRepeat
//   lz/tree_parser.cpp      LzEncodeTree (the binary-tree level)
//   lz/match_cover.cpp      MatchCover
// Format: doc/format.md, section 9.
#pragma once

#include <cstdint>

#include "coder/symbol_model.h"

namespace nza {

constexpr uint32_t kMinWindow = 0x8000;
constexpr uint32_t kMaxWindow = kMaxWindowBytes;
constexpr uint32_t kWindowSpare = 8;
constexpr uint32_t kChunkSize = 8192;
constexpr uint32_t kParseNodeCount = kChunkSize + 1;
// 13 entries per position cover 8 ways (4 repeats, a short repeat, 8 matches),
// so no candidate is ever dropped.
constexpr uint32_t kMatchListSize = kParseNodeCount * 13;

struct ScoredCandidate {
  uint32_t kind;       // 0 literal, 1 match, 2 repeat match, 3 short repeat
  uint32_t length;
  uint32_t distOrRep;  // distance of a match, or repeat index
  uint32_t score;
};

struct CandidateSet {
  uint32_t count;
  ScoredCandidate c[32];
};

struct ParseNode {
  uint8_t choice;
  uint32_t stepLen;
  uint32_t state;
  uint32_t pathCost;
  uint32_t firstCand;
  uint16_t candCount;
  uint32_t rep[4];
  uint16_t back;
  uint8_t backChoice;
  uint32_t backLen;
};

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
  uint8_t kind;        // main symbol: kKindLiteral, kKindMatch, kKindShortRep or kKindRepMatch
  uint8_t tailLiteral; // 1: a literal follows the main symbol
  uint8_t state;       // symbol state after the step
  uint32_t rep[4];     // repeat distances after the step
};

constexpr uint32_t kTreeNone = 0xFFFFFFFFu;  // a tree link or head naming no position
constexpr uint32_t kTreeParseSpan = 4096;    // offsets one parse window may search
constexpr uint32_t kTreeMaxNice = 1024;      // the largest length the tree compares
// Nodes a window can reach: its offsets, a match, a literal and a repeat match.
constexpr uint32_t kTreeNodeCount = kTreeParseSpan + 2 * kTreeMaxNice + 8;

struct MatchCandidate {
  uint32_t kind;    // 0..3 repeat index, 4 short repeat, 5+ match at distance kind - 4
  uint16_t length;
};

class LzModel {
 public:
  SymbolModel* model = nullptr;
  uint32_t pos = 0;
  int32_t mode = 0;
  int32_t hashBits = 0;
  int32_t hashWays = 0;
  uint8_t* window = nullptr;
  uint32_t* hash2Table = nullptr;
  uint32_t* hash3Table = nullptr;
  uint32_t* mainTable = nullptr;
  uint8_t* mainAlloc = nullptr;
  uint32_t rep[4] = {0, 0, 0, 0};
  int32_t missCount = 400;
  int32_t posCount = 1024;
  CandidateSet candSets[2];
  uint32_t lazyPending = 0;
  uint32_t windowSize = 0;
  uint32_t chunkEnd = 0;
  ParseNode* parseNodes = nullptr;
  MatchCandidate* matchList = nullptr;
  uint32_t matchCount = 0;
  uint32_t curHash2 = 0;
  uint32_t curHash3 = 0;
  uint32_t curHashMain = 0;
  // Binary-tree match finder of the strongest level (lz/tree_finder.h): two
  // links per window position, heads by a 4-byte hash, and its parser's nodes.
  uint32_t* treeSons = nullptr;
  uint32_t* treeHeads = nullptr;
  int32_t treeBits = 0;
  TreeParseNode* treeNodes = nullptr;

  LzModel() = default;
  LzModel(const LzModel&) = delete;
  LzModel& operator=(const LzModel&) = delete;
  ~LzModel() { Release(); }

  // ---- window and lifecycle ----
  // Window of dictSize clamped to 32 KB..512 MB (+8 spare bytes); in compress
  // mode also the hash tables and parser storage, all zero-filled. Ends with Reset.
  // 0, or kErrNoMemory (also for a hash shape whose table size cannot be
  // represented: bits outside 0..30 or ways outside 1..64). With binaryTree a
  // compressor also gets the binary-tree match finder: 8 bytes per window
  // byte, heads of at most 1 byte per window byte (4 KB to 32 MB) and its parser's nodes;
  // when they cannot be had, Init still succeeds without them (treeSons null).
  int Init(uint32_t dictSize, int32_t codingMode, int32_t bits, int32_t ways, bool binaryTree = false);
  void Reset();
  void Release();
  // Enters bytes into the window without coding, in pieces that never cross the end.
  void PutBytes(const uint8_t* data, uint32_t len);

  // ---- decoding ----
  // Decodes one LZ block into out (room for capacity bytes). 0 or kErrDamaged.
  int DecodeBlock(uint8_t* out, uint32_t* outLen, uint32_t capacity);

  // ---- match finder (lz/match_finder.h) ----
  uint32_t HashMain(uint32_t p) const;
  uint32_t Hash3(uint32_t p) const;
  uint32_t Hash2(uint32_t p) const;
  uint32_t MakeEntry(uint32_t p) const;
  void InsertRun(uint32_t n, uint32_t firstMain, uint32_t first3);
  void InsertRunSlot0(uint32_t n, uint32_t firstMain);
  void PrepareHashes();
  void InsertOne();
  void InsertRunStored(uint32_t n);
  bool IsUsable(uint32_t q) const;
  uint32_t Distance(uint32_t q) const;
  uint32_t MaxLength(uint32_t q, uint32_t remaining) const;
  uint32_t MatchLength(uint32_t q, uint32_t k, uint32_t ml) const;

  // ---- parsers (lz/) ----
  void LzEncode(const uint8_t* data, uint32_t size, uint32_t level);
  void ParseGreedy(uint32_t n);
  void ParseLazy(uint32_t n);
  void ParseOptimal(uint32_t n, uint32_t longLen, uint32_t lookSteps);
  uint32_t CollectCandidates(uint32_t i, uint32_t need);
  void LzEncodeTree(const uint8_t* data, uint32_t size, uint32_t niceLen, uint32_t depth);
  void EmitPath(uint32_t from, uint32_t chunkStart, uint32_t to);

  // ---- repeat check (lz/repeat_check.cpp) ----
  int CheckRepeat(const uint8_t* data, uint32_t size, int kind);
  int ProbeRepeat(uint32_t n, int kind);

  // ---- match cover (lz/match_cover.cpp) ----
  // Bytes of data (n bytes, to be copied to pos) that greedy matches of at
  // least 8 bytes through slot 0 of the main table would cover; counts the
  // matches and, by value, the bytes left to literals (256 counters).
  uint32_t MatchCover(const uint8_t* data, uint32_t n, uint32_t* matches, uint32_t* literals) const;
};

}  // namespace nza
