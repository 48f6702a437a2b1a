// The LZ compressor: the window and coder state it shares with the decoder
// (coder/lz_window.h), and the search storage of every level
// (lz/parser_storage.h), with the operations over them.
//
// Operations are grouped by the file that implements them:
//   lz/lz_compressor.cpp    Init, Reset, Release
//   lz/match_finder.h       hashes, entries, inserts and candidate rules (inline)
//   lz/lz_encode.cpp        LzEncode
//   lz/greedy_parser.cpp    ParseGreedy
//   lz/lazy_parser.cpp      ParseLazy
//   lz/optimal_parser.cpp   ParseOptimal, CollectCandidates, EmitPath
//   lz/repeat_check.cpp     CheckRepeat, ProbeRepeat
//   lz/tree_parser.cpp      LzEncodeTree (the binary-tree level)
//   lz/match_cover.cpp      MatchCover
// Format: not part of it; chooses the symbols of doc/format.md, section 10.
#pragma once

#include <cstdint>

#include "coder/lz_window.h"
#include "lz/parser_storage.h"

namespace nza {

class SearchAhead;

class LzCompressor : public LzWindow {
 public:
  // End of the bytes copied into the window ahead of pos: positions from pos
  // to chunkEnd hold bytes not coded yet and are never a match source.
  uint32_t chunkEnd = 0;
  HashTables hash;
  GreedyStorage greedy;
  LazyStorage lazy;
  OptimalStorage optimal;
  TreeStorage tree;
  // Threads LzEncode may use, the caller's own included; every count codes
  // the same bytes. The tree level parses on them; the optimal parser uses
  // them only when its searcher was made (lz/lz_encode.cpp).
  uint32_t threads = 1;
  // With threads > 1, the optimal parser's searcher thread (lz/search_ahead.h),
  // made at the first run that uses it, and its copy of the window, which
  // every write into the window outside such a run also goes to.
  SearchAhead* ahead = nullptr;
  uint8_t* mirror = nullptr;
  // The block that hash.table2, hash.table3, optimal.nodes and
  // optimal.candidates lie in (lz/lz_compressor.cpp).
  uint8_t* sharedAlloc = nullptr;

  LzCompressor() = default;
  ~LzCompressor() { Release(); }

  // The window (LzWindow::Init); with codingMode 1 (compress) also the hash
  // tables and parser storage, all zero-filled. Ends with Reset.
  // 0, or kErrNoMemory (also for a hash shape whose table size cannot be
  // represented: bits outside 0..30 or ways outside 1..64). With binaryTree a
  // compressor also gets the binary-tree match finder: 8 bytes per window
  // byte, heads of at most 2 bytes per window byte (64 KB to 32 MB) and its parser's nodes;
  // when they cannot be had, Init still succeeds without them (tree.sons null).
  int Init(uint32_t dictSize, int32_t codingMode, int32_t bits, int32_t ways, bool binaryTree = false);
  // The window's Reset and every parser's state back to its first values.
  void Reset();
  void Release();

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

  // ---- parsers ----
  void LzEncode(const uint8_t* data, uint32_t size, uint32_t level);
  // Enters bytes into the window without coding (LzWindow::PutBytes), and
  // into the searcher's copy.
  void PutBytes(const uint8_t* data, uint32_t len);
  void ParseGreedy(uint32_t n);
  void ParseLazy(uint32_t n);
  void ParseOptimal(uint32_t n, uint32_t longLen, uint32_t lookSteps);
  // ParseOptimal with the table search done by the searcher thread.
  void ParseOptimalAhead(uint32_t n, uint32_t longLen, uint32_t lookSteps);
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

 private:
  void ReleaseStorage();
  template <bool kAhead>
  void ParseOptimalT(uint32_t n, uint32_t longLen, uint32_t lookSteps);
  template <bool kAhead>
  uint32_t CollectAt(uint32_t i, uint32_t need);
  // LzEncode of an optimal-parser level with the searcher thread.
  void LzEncodeAhead(const uint8_t* data, uint32_t size, uint32_t longLen, uint32_t lookSteps);
};

}  // namespace nza
