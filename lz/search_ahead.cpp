// The searcher thread of lz/search_ahead.h: its loop over the run's chunks
// and positions, and the parser's side of the hand-over (waiting for records,
// stopping the searcher before a stretch it must enter itself, starting it
// again after the stretch).
// Format: not part of it; finds the copies of doc/format.md, section 10.
#include "lz/search_ahead.h"

#include <cstdlib>
#include <new>
#include <system_error>

#include "common/assertions.h"
#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define NZA_SPIN_PAUSE() _mm_pause()
#else
#define NZA_SPIN_PAUSE() ((void)0)
#endif

namespace nza {
namespace {

constexpr uint32_t kBucketAhead = 24;
constexpr uint32_t kPeekAhead = 12;
// Records are published in groups, so that the line the parser polls is
// written seldom.
constexpr uint32_t kPublishStep = 8;
constexpr uint32_t kTakeAhead = 8;

// A wait of one side for the other: short waits spin, longer ones give the
// core away between looks.
class Backoff {
 public:
  void Pause() {
    if (++spins_ < 2048) {
      NZA_SPIN_PAUSE();
    } else {
      std::this_thread::yield();
    }
  }

 private:
  uint32_t spins_ = 0;
};

}  // namespace

SearchAhead* SearchAhead::Create(LzCompressor& lz) {
  if (lz.hash.ways < 1 || lz.hash.ways > kAheadMaxWays || !lz.window) return nullptr;
  SearchAhead* a = new (std::nothrow) SearchAhead(lz);
  if (!a) return nullptr;
  // Large pages where the system gives them, as for the window itself.
  a->mirror_ = static_cast<uint8_t*>(platform::AllocateLarge(static_cast<size_t>(lz.windowSize) + kWindowSpare));
  a->ring_ = new (std::nothrow) AheadSlot[kRingSize];
  a->more_ = new (std::nothrow) AheadMore[kRingSize];
  a->undo_ = new (std::nothrow) AheadUndo[kRingSize];
  if (!a->mirror_ || !a->ring_ || !a->more_ || !a->undo_) {
    delete a;
    return nullptr;
  }
  std::memcpy(a->mirror_, lz.window, static_cast<size_t>(lz.windowSize) + kWindowSpare);
  try {
    a->thread_ = std::thread([a] { a->Loop(); });
  } catch (const std::system_error&) {
    delete a;
    return nullptr;
  }
  return a;
}

SearchAhead::~SearchAhead() {
  if (thread_.joinable()) {
    SetGo(kQuit);
    thread_.join();
  }
  platform::FreeLarge(mirror_);
  delete[] ring_;
  delete[] more_;
  delete[] undo_;
}

void SearchAhead::Loop() {
  uint32_t seen = 0;
  for (;;) {
    uint32_t g = go_.load(std::memory_order_acquire);
    for (uint32_t spins = 0; g == seen && spins < 4096; ++spins) {
      NZA_SPIN_PAUSE();
      g = go_.load(std::memory_order_acquire);
    }
    if (g == seen) {
      std::unique_lock<std::mutex> hold(goLock_);
      goWake_.wait(hold, [&] { return go_.load(std::memory_order_acquire) != seen; });
      g = go_.load(std::memory_order_acquire);
    }
    if (g == kQuit) return;
    seen = g;
    Search(from_, fromChunkStart_, fromChunkEnd_);
    parked_.store(g, std::memory_order_release);
  }
}

void SearchAhead::Search(uint32_t from, uint32_t chunkStart, uint32_t chunkEnd) {
  // Everything the loop reads is in locals: the parser keeps writing the
  // compressor's fields (its position, the stored hashes), and reading their
  // lines here would pull them over at every position. The tables are the
  // copy Begin took.
  HashTables t = tables_;
  const uint32_t W = lz_.windowSize;
  uint8_t* const mirror = mirror_;
  const uint8_t* const data = data_;
  const uint32_t size = size_;
  AheadSlot* const ring = ring_;
  AheadMore* const more = more_;
  AheadUndo* const undo = undo_;
  SearchView v{mirror, W, 0, 0, &t};
  SearchMemo memo[2];  // the last position's and this one's finds
  uint32_t m = 0;
  uint32_t off = from;
  uint32_t limit = 0;  // records below this may be written
  uint32_t cs = chunkStart;
  uint32_t ce = chunkEnd;
  uint32_t wcs = WindowPos(cs);  // window position of the chunk start
  v.chunkEnd = wcs + (ce - cs);
  while (off < size) {
    if (off == ce) {
      // The next chunk, cut as LzEncode cuts it.
      const uint32_t wp = WindowPos(off);
      uint32_t n = size - off;
      if (n > W - wp) n = W - wp;
      if (n > kChunkSize) n = kChunkSize;
      std::memcpy(mirror + wp, data + off, n);
      cs = off;
      ce = off + n;
      wcs = wp;
      v.chunkEnd = wp + n;
      memo[m].count = 0;
      copiedEnd_.store(ce, std::memory_order_relaxed);
    }
    if (off >= limit) {
      limit = released_.load(std::memory_order_acquire) + kRingSize;
      produced_.store(off, std::memory_order_release);
      Backoff b;
      while (off >= limit) {
        if (stop_.load(std::memory_order_relaxed)) return;
        b.Pause();
        limit = released_.load(std::memory_order_acquire) + kRingSize;
      }
    }
    if (stop_.load(std::memory_order_relaxed)) break;
    v.pos = wcs + (off - cs);
    // The bucket of the position kBucketAhead on is requested, and the window
    // bytes slot 0 of the one kPeekAhead on points at (its bucket was
    // requested some steps ago), with its 3- and 2-byte entries.
    if (v.pos + kBucketAhead + 6 <= v.chunkEnd) {
      lzmf::Prefetch(t.mainTable + static_cast<size_t>(lzmf::HashMainAt(mirror + v.pos + kBucketAhead, t.bits)) * t.ways);
      const uint8_t* b = mirror + v.pos + kPeekAhead;
      const uint32_t q = t.mainTable[static_cast<size_t>(lzmf::HashMainAt(b, t.bits)) * t.ways] & lzmf::kPosMask;
      lzmf::Prefetch(mirror + (q < W ? q : 0));
      lzmf::Prefetch(t.table3 + ((((uint32_t{b[0]} << 3) ^ b[1]) << 5) ^ b[2]));
      lzmf::Prefetch(t.table2 + LoadLE16(b));
    }
    const uint32_t r = off % kRingSize;
    // Positions the parser said it jumps over are only entered (their
    // records are never read).
    const uint64_t skip = skip_.load(std::memory_order_relaxed);
    if (off >= static_cast<uint32_t>(skip) && off < static_cast<uint32_t>(skip >> 32)) {
      lzmf::HashesOf(v, &undo[r]);
      memo[m].count = 0;
    } else {
      lzmf::SearchTables(v, &ring[r], &more[r], &undo[r], memo[m], &memo[m ^ 1]);
      m ^= 1;
    }
    lzmf::EnterLogged(t, mirror, v.pos, &undo[r]);
    ++off;
    if ((off & (kPublishStep - 1)) == 0 || off == ce) produced_.store(off, std::memory_order_release);
  }
  produced_.store(off, std::memory_order_release);
}

void SearchAhead::Launch(uint32_t from) {
  from_ = from;
  fromChunkStart_ = pChunkStart_;
  fromChunkEnd_ = pChunkEnd_;
  copiedEnd_.store(pChunkEnd_, std::memory_order_relaxed);
  produced_.store(from, std::memory_order_relaxed);
  seenProduced_ = from;
  told_ = at_;
  released_.store(at_, std::memory_order_relaxed);
  stop_.store(0, std::memory_order_relaxed);
  if (++launch_ == kQuit) launch_ = 1;
  SetGo(launch_);
}

void SearchAhead::Stop() {
  stop_.store(1, std::memory_order_relaxed);
  Backoff b;
  while (parked_.load(std::memory_order_acquire) != launch_) b.Pause();
}

const AheadSlot& SearchAhead::WaitFor(uint32_t offset) {
  NZA_ASSERT(offset < size_ && offset < at_ + kRingSize);
  if (keepAhead_ > 0) {
    uint32_t target = offset + keepAhead_;
    if (target > told_ + kRingSize - 1) target = told_ + kRingSize - 1;
    if (target > size_ - 1) target = size_ - 1;
    if (target > offset) WaitFor(target);
  }
  if (seenProduced_ <= offset) {
    seenProduced_ = produced_.load(std::memory_order_acquire);
    if (seenProduced_ <= offset) {
      Backoff b;
      do {
        b.Pause();
        seenProduced_ = produced_.load(std::memory_order_acquire);
      } while (seenProduced_ <= offset);
    }
  }
  // The records a few positions on are likely wanted soon: start fetching
  // them from the searcher's core (only written ones).
  if (offset + kTakeAhead < seenProduced_) lzmf::Prefetch(&ring_[(offset + kTakeAhead) % kRingSize]);
  return ring_[offset % kRingSize];
}

void SearchAhead::RestoreMirror(uint32_t from, uint32_t to) {
  const uint32_t W = lz_.windowSize;
  while (from < to) {
    const uint32_t wp = WindowPos(from);
    uint32_t n = to - from;
    if (n > W - wp) n = W - wp;
    std::memcpy(mirror_ + wp, lz_.window + wp, n);
    from += n;
  }
}

void SearchAhead::Begin(const uint8_t* data, uint32_t size) {
  if (fullSync_) {
    std::memcpy(mirror_, lz_.window, static_cast<size_t>(lz_.windowSize) + kWindowSpare);
    fullSync_ = false;
  }
  data_ = data;
  size_ = size;
  runStart_ = lz_.pos;
  tables_ = lz_.hash;
  at_ = 0;
  skip_.store(0, std::memory_order_relaxed);
  SetParserChunk(0, 0);
  Launch(0);
}

void SearchAhead::End() {
  // Every position is entered before the tables go back to the caller.
  if (size_ > 0) WaitFor(size_ - 1);
  Stop();
  NZA_ASSERT(produced_.load(std::memory_order_relaxed) == size_ && at_ == size_);
}

void SearchAhead::EnterRun(uint32_t n) {
  LzCompressor& lz = lz_;
  HashTables& t = lz.hash;
  const uint32_t P = at_;
  const uint32_t p = lz.pos;
  // The searcher enters every position as InsertOne does. InsertRunStored
  // does the same for a dense stretch (at most 257 positions) whose first
  // position has the stored hashes as its own and, with several ways, in
  // which no two neighbours share a main bucket.
  bool same = n - 1 <= lzmf::kSparseAbove;
  if (same) {
    same = lz.HashMain(p) == t.curMain && lz.Hash3(p) == t.cur3 && lz.Hash2(p) == t.cur2;
    if (same && t.ways != 1) {
      uint32_t prev = t.curMain;
      for (uint32_t k = 1; same && k < n; ++k) {
        const uint32_t h = lz.HashMain(p + k);
        same = h != prev;
        prev = h;
      }
    }
  }
  if (same) {
    // InsertRunStored keeps the last position's hashes.
    if (n > 1) {
      t.curMain = lz.HashMain(p + n - 1);
      t.cur3 = lz.Hash3(p + n - 1);
    }
    lz.pos += n;
    Advance(n);
    return;
  }
  // The positions before the stretch must be entered, those from it on not.
  if (P > 0) WaitFor(P - 1);
  Stop();
  for (uint32_t off = produced_.load(std::memory_order_relaxed); off > P;) {
    --off;
    lzmf::UndoEntered(t, undo_[off % kRingSize]);
  }
  RestoreMirror(pChunkEnd_, copiedEnd_.load(std::memory_order_relaxed));
  lz.InsertRunStored(n);
  Advance(n);
  Launch(at_);
}

}  // namespace nza
