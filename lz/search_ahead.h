// The optimal parser's table search on a second thread. The search of levels 2
// to 4 at a position reads only the window bytes, the position, the chunk end
// and the three hash tables; the parser's own state (repeat distances, the
// length it must beat) only filters what the search finds. So a searcher
// thread can search every position ahead of the parser, entering each one as
// the parser's InsertOne would, and hand the parser, per position, the hashes
// and the full length of every table candidate. The parser applies its
// filters to that record and gets the candidates it would have found itself.
//
// The parser enters some stretches differently (long jumps sparsely, a cut's
// first position with the hashes of an earlier one, a bucket hit twice in a
// row in place): before such a stretch it stops the searcher, takes back the
// searcher's entries from the stretch on (each position keeps what its entry
// overwrote), enters the stretch itself and starts the searcher again after
// it. The searcher reads a window of its own, filled chunk by chunk as the
// parser fills the real one, so that every byte it reads is the byte the
// parser would read at that position. Every thread count codes the same bytes.
// Format: not part of it; finds the copies of doc/format.md, section 10.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/byte_load.h"
#include "lz/match_finder.h"
#include "lz/parser_storage.h"

namespace nza {

constexpr int32_t kAheadMaxWays = 8;  // the widest bucket the searcher handles (level 4)

// What the search of one position found, in 20 bytes (the parser reads one
// per position it searches, written on the searcher's core): the first of
// the main bucket's candidates and those of the 3- and 2-byte tables. The
// parser takes the position's hashes from its own window, which holds the
// same bytes.
struct AheadSlot {
  uint32_t mainDist0;  // the first main candidate (the others in AheadMore)
  uint32_t d3;         // the 3-byte table's candidate: distance and length (0: none)
  uint32_t d2;         // the 2-byte table's
  uint16_t mainLen0;
  uint16_t mainCount;  // bucket slots whose first 4 bytes agree, newest first
  uint16_t len3;
  uint16_t len2;
};

// The main bucket's further candidates (levels with several ways).
struct AheadMore {
  uint32_t dist[kAheadMaxWays - 1];
  uint16_t len[kAheadMaxWays - 1];
};

// A searched position's hashes and what entering it overwrote, for taking
// the entry back.
struct AheadUndo {
  uint32_t hMain;
  uint16_t h3;
  uint16_t h2;
  uint32_t t2;    // the entries of the 2- and 3-byte tables
  uint32_t t3;
  uint32_t main;  // the main bucket's oldest slot, dropped by the entry
};

// The state one table search reads.
struct SearchView {
  const uint8_t* window;
  uint32_t windowSize;
  uint32_t pos;
  uint32_t chunkEnd;
  const HashTables* hash;
};

// The candidates one search found, for the search of the next position: a
// match of L >= 5 bytes at distance d there is one of exactly L - 1 bytes at
// the same distance here (same chunk, so the same window bytes), found
// without comparing again. Inside long repeats this keeps the search from
// comparing the same bytes over and over.
struct SearchMemo {
  uint32_t count = 0;
  uint32_t dist[kAheadMaxWays + 2];
  uint32_t len[kAheadMaxWays + 2];
};

namespace lzmf {

// A 2-byte match must lie below distance 63 and a 3-byte match below 2047
// (the end marker's distance); longer ones have no limit.
inline bool ShortMatchAllowed(uint32_t L, uint32_t d) {
  if (L == 2) return d < 63;
  if (L == 3) return d < kEndMarkerDist;
  return true;
}

inline uint32_t HashMainAt(const uint8_t* b, int32_t bits) {
  const uint32_t x = LoadLE32(b) ^ (LoadLE16(b + 4) << 13);
  return static_cast<uint32_t>(static_cast<uint64_t>(x * kHashMul) >> (32 - bits));
}

// The hashes of v.pos, into the record entering it uses.
inline void HashesOf(const SearchView& v, AheadUndo* u) {
  const uint8_t* const cur = v.window + v.pos;
  u->hMain = HashMainAt(cur, v.hash->bits);
  u->h3 = static_cast<uint16_t>((((uint32_t{cur[0]} << 3) ^ cur[1]) << 5) ^ cur[2]);
  u->h2 = static_cast<uint16_t>(LoadLE16(cur));
}

// The table search of the optimal parser at v.pos without its filters: the
// main bucket walked as WalkBucket walks it, each examined slot whose first
// 4 bytes agree with its full common length, and the 3- and 2-byte entries
// with theirs (from 2 agreeing bytes; the 3-byte one only with 3 bytes left).
// before holds what the search of the position before found in the same
// chunk (or nothing); after gets what this one finds.
inline void SearchTables(const SearchView& v, AheadSlot* s, AheadMore* more, AheadUndo* u, const SearchMemo& before,
                         SearchMemo* after) {
  const uint8_t* const w = v.window;
  const uint32_t p = v.pos;
  const uint8_t* const cur = w + p;
  const uint32_t remaining = v.chunkEnd - p;
  const HashTables& t = *v.hash;
  auto usable = [&](uint32_t q) { return (q < p || q > v.chunkEnd) && q < v.windowSize; };
  auto distance = [&](uint32_t q) { return q < p ? p - q : p - q + v.windowSize; };
  auto maxLength = [&](uint32_t q) {
    const uint32_t toEnd = v.windowSize - q;
    return remaining < toEnd ? remaining : toEnd;
  };
  // The length at distance d known from the position before, or 0.
  auto known = [&](uint32_t d) -> uint32_t {
    for (uint32_t k = 0; k < before.count; ++k) {
      if (before.dist[k] == d) return before.len[k] >= 5 ? before.len[k] - 1 : 0;
    }
    return 0;
  };
  uint32_t found = 0;
  auto note = [&](uint32_t d, uint32_t L) {
    after->dist[found] = d;
    after->len[found] = L;
    ++found;
  };
  HashesOf(v, u);
  const uint32_t check = CheckBits(cur[0]);
  const uint32_t* slots = t.mainTable + static_cast<size_t>(u->hMain) * t.ways;
  uint32_t count = 0;
  uint32_t dPrev = 1;
  for (int32_t k = 0; k < t.ways; ++k) {
    const uint32_t e = slots[k];
    if ((e >> kCheckShift) != check) continue;
    const uint32_t q = e & kPosMask;
    if (!usable(q)) continue;
    const uint32_t d = distance(q);
    if (d < dPrev) break;
    dPrev = d;
    const uint32_t ml = maxLength(q);
    if (ml < 6) continue;
    uint32_t L = known(d);
    if (L == 0) {
      if (LoadNative32(w + q) != LoadNative32(cur)) continue;
      L = CommonLength(w + q, cur, 4, ml);
    }
    note(d, L);
    if (count == 0) {
      s->mainDist0 = d;
      s->mainLen0 = static_cast<uint16_t>(L);
    } else {
      more->dist[count - 1] = d;
      more->len[count - 1] = static_cast<uint16_t>(L);
    }
    ++count;
  }
  s->mainCount = count;
  // The 3- and 2-byte entries: a match of at least minMl bytes' room whose
  // first two bytes agree; its length, or 0.
  const auto probe = [&](uint32_t e, uint32_t minMl, uint16_t& len, uint32_t& dist) {
    len = 0;
    if ((e >> kCheckShift) != check || !usable(e & kPosMask)) return;
    const uint32_t q = e & kPosMask;
    const uint32_t ml = maxLength(q);
    const uint32_t d = distance(q);
    uint32_t L = known(d);
    if (L == 0 && ml >= minMl && w[q] == cur[0] && w[q + 1] == cur[1]) L = CommonLength(w + q, cur, 2, ml);
    if (L > 0) {
      len = static_cast<uint16_t>(L);
      dist = d;
      note(d, L);
    }
  };
  probe(t.table3[u->h3], 3, s->len3, s->d3);
  probe(t.table2[u->h2], 2, s->len2, s->d2);
  after->count = found;
}

// Enters position p as InsertOne does, keeping in u what it overwrites.
inline void EnterLogged(HashTables& t, const uint8_t* window, uint32_t p, AheadUndo* u) {
  const uint32_t e = p | (CheckBits(window[p]) << kCheckShift);
  u->t2 = t.table2[u->h2];
  t.table2[u->h2] = e;
  u->t3 = t.table3[u->h3];
  t.table3[u->h3] = e;
  uint32_t* bucket = t.mainTable + static_cast<size_t>(u->hMain) * t.ways;
  u->main = bucket[t.ways - 1];
  PushSlot(bucket, t.ways, e);
}

// Takes back an EnterLogged (the last one not taken back yet).
inline void UndoEntered(HashTables& t, const AheadUndo& u) {
  uint32_t* bucket = t.mainTable + static_cast<size_t>(u.hMain) * t.ways;
  for (int32_t k = 0; k + 1 < t.ways; ++k) bucket[k] = bucket[k + 1];
  bucket[t.ways - 1] = u.main;
  t.table3[u.h3] = u.t3;
  t.table2[u.h2] = u.t2;
}

// The parser's filters over a search record, in the parser's order: a
// candidate counts when it is longer than need (which each one raises); the
// 3-byte entry is looked at only while need is at most 3, the 2-byte one only
// while it is at most 2. add(source, length) sets need to the length.
template <class Add>
inline void ApplySlot(const AheadSlot& s, const AheadMore& more, const uint32_t& need, Add&& add) {
  if (s.mainCount > 0 && s.mainLen0 > need) add(CandidateSource::Match(s.mainDist0), s.mainLen0);
  for (uint32_t k = 1; k < s.mainCount; ++k) {
    if (more.len[k - 1] > need) add(CandidateSource::Match(more.dist[k - 1]), more.len[k - 1]);
  }
  if (need > 3) return;
  if (s.len3 > need && ShortMatchAllowed(s.len3, s.d3)) add(CandidateSource::Match(s.d3), s.len3);
  if (need > 2) return;
  if (s.len2 > need && ShortMatchAllowed(s.len2, s.d2)) add(CandidateSource::Match(s.d2), s.len2);
}

}  // namespace lzmf

// The searcher thread, its ring of search records and its window. One run of
// LzEncode at a time: Begin, then per chunk SetParserChunk and the parser's
// Take / Advance / EnterRun, then End. Between runs the thread waits and the
// tables are the caller's.
class SearchAhead {
 public:
  static constexpr uint32_t kRingSize = 4096;  // records; also the most the searcher runs ahead
  static constexpr uint32_t kReleaseStep = 64;  // positions between the parser's reports of where it is

  // Null when the memory cannot be had. lz's window is copied into the searcher's own.
  static SearchAhead* Create(LzCompressor& lz);
  // The memory a searcher takes beside the compressor's: its window and ring
  // (for the thread budget, once engines use it).
  static constexpr uint64_t Bytes(uint64_t windowSize) {
    return windowSize + kWindowSpare + uint64_t{kRingSize} * (sizeof(AheadSlot) + sizeof(AheadMore) + sizeof(AheadUndo));
  }
  ~SearchAhead();
  SearchAhead(const SearchAhead&) = delete;
  SearchAhead& operator=(const SearchAhead&) = delete;

  uint8_t* Mirror() const { return mirror_; }
  // The searcher's window is copied from the real one in full before the next run.
  void Invalidate() { fullSync_ = true; }
  // For tests: the parser waits until the searcher is this many positions
  // ahead of what it needs (as far as the ring and the run allow), so that
  // stops find it deep in the next chunk. The bytes coded do not change.
  void KeepAhead(uint32_t positions) { keepAhead_ = positions; }

  void Begin(const uint8_t* data, uint32_t size);
  void End();
  // The parser works in the chunk of run offsets [start, end).
  void SetParserChunk(uint32_t start, uint32_t end) { pChunkStart_ = start, pChunkEnd_ = end; }

  // The record of the parser's current position (waits for it).
  const AheadSlot& Take() { return WaitFor(at_); }
  // The further main candidates of that record.
  const AheadMore& TakeMore() const { return more_[at_ % kRingSize]; }
  // The parser's position moves on by k positions that the searcher entered.
  void Advance(uint32_t k) {
    at_ += k;
    // Told to the searcher in steps, so that its line is not pulled over
    // at every position.
    if (at_ - told_ >= kReleaseStep) {
      told_ = at_;
      released_.store(at_, std::memory_order_release);
    }
  }
  // The parser enters the next n positions as InsertRunStored does; moves on.
  void EnterRun(uint32_t n);
  // The parser will not search the positions from..to - 1 on from its own:
  // the searcher enters them without searching, where it has not reached them.
  void SkipSearch(uint32_t from, uint32_t to) {
    skip_.store((static_cast<uint64_t>(at_ + to) << 32) | (at_ + from), std::memory_order_relaxed);
  }

 private:
  explicit SearchAhead(LzCompressor& lz) : lz_(lz) {}
  const AheadSlot& WaitFor(uint32_t offset);
  void Launch(uint32_t from);
  void Stop();
  void Loop();
  void Search(uint32_t from, uint32_t chunkStart, uint32_t chunkEnd);
  uint32_t WindowPos(uint32_t offset) const {
    const uint64_t p = static_cast<uint64_t>(runStart_) + offset;
    return static_cast<uint32_t>(p % lz_.windowSize);
  }
  void RestoreMirror(uint32_t from, uint32_t to);

  LzCompressor& lz_;
  uint8_t* mirror_ = nullptr;
  AheadSlot* ring_ = nullptr;
  AheadMore* more_ = nullptr;
  AheadUndo* undo_ = nullptr;
  std::thread thread_;
  bool fullSync_ = false;
  uint32_t keepAhead_ = 0;

  // The run, set by the parser while the searcher waits; read by the searcher.
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t runStart_ = 0;   // window position of run offset 0
  HashTables tables_;       // the compressor's tables (the same arrays)
  uint32_t from_ = 0;       // where the searcher starts: run offset and its chunk
  uint32_t fromChunkStart_ = 0;
  uint32_t fromChunkEnd_ = 0;
  // The parser's side, on lines of its own.
  alignas(64) uint32_t at_ = 0;         // run offset of the parser's position
  uint32_t told_ = 0;       // the last at_ stored in released_
  uint32_t seenProduced_ = 0;  // the last produced_ the parser loaded
  uint32_t pChunkStart_ = 0;
  uint32_t pChunkEnd_ = 0;
  uint32_t launch_ = 0;

  // Each side's stores on lines of their own.
  alignas(64) std::atomic<uint32_t> go_{0};  // launch number; kQuit ends the thread
  // A searcher that found no launch in its spins sleeps here. A mutex and
  // condition variable rather than go_.wait: some C++ libraries' atomic
  // waits lose a wake-up where the system has no futex (seen with MinGW).
  std::mutex goLock_;
  std::condition_variable goWake_;
  // Sets go_ and wakes the searcher.
  void SetGo(uint32_t g) {
    {
      std::lock_guard<std::mutex> hold(goLock_);
      go_.store(g, std::memory_order_release);
    }
    goWake_.notify_one();
  }
  std::atomic<uint32_t> stop_{0};
  alignas(64) std::atomic<uint32_t> parked_{0};  // the launch number the searcher has finished or stopped
  std::atomic<uint32_t> produced_{0};            // records written: run offsets below it
  std::atomic<uint32_t> copiedEnd_{0};           // run offset up to which the searcher's window holds the run
  alignas(64) std::atomic<uint32_t> released_{0};  // records the parser is done with: run offsets below it
  std::atomic<uint64_t> skip_{0};  // the last SkipSearch: run offsets to << 32 | from
  alignas(64) uint32_t spacer_ = 0;
  static constexpr uint32_t kQuit = 0xFFFFFFFFu;
};

}  // namespace nza
