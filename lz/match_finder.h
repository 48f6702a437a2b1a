// Match finder over the LZ window: the 2-byte, 3-byte and main hash tables,
// their entries, the ways positions are entered, and the rules every search
// applies to a remembered position. Everything here is on the hot path of the
// compressor and therefore inline.
// Format: not part of it; finds the copies of doc/format.md, section 10.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "lz/lz_compressor.h"
#include "common/assertions.h"
#include "common/byte_load.h"

namespace nza {

namespace lzmf {

constexpr uint32_t kPosMask = 0x1FFFFFFF;  // bits 0..28 of an entry: the position
constexpr uint32_t kCheckShift = 29;       // bits 29..31: bits 1..3 of the byte there
constexpr uint32_t kSparseAbove = 256;     // longer stretches are entered at every fifth position
constexpr uint32_t kHashMul = 0x9E3779B1u;

inline uint32_t CheckBits(uint8_t b) { return (b >> 1) & 7; }

// A hint that memory will be read soon; no effect on results. The empty
// statement after it keeps the compiler from taking a function that only
// prefetches for one without effects and dropping calls to it (GCC does).
inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
  asm volatile("" : : "r"(p));
#else
  (void)p;
#endif
}

// Index of the first differing byte in a non-zero xor of two 8-byte loads.
inline uint32_t FirstDiffByte(uint64_t x) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<uint32_t>(std::countr_zero(x)) >> 3;
  } else {
    return static_cast<uint32_t>(std::countl_zero(x)) >> 3;
  }
}

// Exact common length of a and b counted from off (the first off bytes are
// known to agree), capped at ml. Wide compares first, then single bytes.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t off, uint32_t ml) {
  while (off + 8 <= ml) {
    const uint64_t x = LoadNative64(a + off) ^ LoadNative64(b + off);
    if (x != 0) return off + FirstDiffByte(x);
    off += 8;
  }
  if (off + 4 <= ml && LoadNative32(a + off) == LoadNative32(b + off)) off += 4;
  while (off < ml && a[off] == b[off]) ++off;
  return off;
}

// Writes e into slot 0 of a bucket, moving the others up one place (the
// oldest is dropped).
// The shapes of levels 3 and 4 (2 and 8 ways) move with fixed-size copies
// instead of a library call.
inline void PushSlot(uint32_t* bucket, int32_t ways, uint32_t e) {
  if (ways == 8) {
    uint32_t older[7];
    std::memcpy(older, bucket, sizeof older);
    std::memcpy(bucket + 1, older, sizeof older);
  } else if (ways == 2) {
    bucket[1] = bucket[0];
  } else if (ways > 2) {
    std::memmove(bucket + 1, bucket, static_cast<size_t>(ways - 1) * sizeof(uint32_t));
  }
  bucket[0] = e;
}

}  // namespace lzmf

inline uint32_t LzCompressor::HashMain(uint32_t p) const {
  const uint8_t* b = window + p;
  const uint32_t x = LoadLE32(b) ^ (LoadLE16(b + 4) << 13);
  // Shifted in 64 bits so that a table of a single bucket (0 bits) is well defined.
  return static_cast<uint32_t>(static_cast<uint64_t>(x * lzmf::kHashMul) >> (32 - hash.bits));
}

inline uint32_t LzCompressor::Hash3(uint32_t p) const {
  const uint8_t* b = window + p;
  return (((uint32_t{b[0]} << 3) ^ b[1]) << 5) ^ b[2];
}

inline uint32_t LzCompressor::Hash2(uint32_t p) const { return LoadLE16(window + p); }

inline uint32_t LzCompressor::MakeEntry(uint32_t p) const { return p | (lzmf::CheckBits(window[p]) << lzmf::kCheckShift); }

inline bool LzCompressor::IsUsable(uint32_t q) const { return (q < pos || q > chunkEnd) && q < windowSize; }

inline uint32_t LzCompressor::Distance(uint32_t q) const { return q < pos ? pos - q : pos - q + windowSize; }

inline uint32_t LzCompressor::MaxLength(uint32_t q, uint32_t remaining) const {
  const uint32_t toEnd = windowSize - q;
  return remaining < toEnd ? remaining : toEnd;
}

inline uint32_t LzCompressor::MatchLength(uint32_t q, uint32_t k, uint32_t ml) const {
  return lzmf::CommonLength(window + q, window + pos, k, ml);
}

namespace lzmf {

// Window position named by a repeat distance, seen from pos. A distance of 0
// or one equal to pos names a position that is never usable.
inline uint32_t RepPosition(const LzCompressor& m, uint32_t d) { return m.pos > d ? m.pos - d : m.windowSize - d + m.pos; }

// A table entry that may be used at pos: check bits first, without touching
// the window at its position, then the usability rule. Gives its position.
inline bool UsableEntry(const LzCompressor& m, uint32_t e, uint32_t check, uint32_t* q) {
  if ((e >> kCheckShift) != check) return false;
  *q = e & kPosMask;
  return m.IsUsable(*q);
}

// How many entered positions ahead a run's main-table buckets are requested,
// so that several cache misses are under way at once.
constexpr uint32_t kRunLookahead = 8;

// Enters position p with its main hash h into all three tables. The 2-byte
// and 3-byte hashes and the check bits come from one 4-byte load. prevMain is
// the main hash of the position entered before: a bucket hit twice in a row
// has its slot 0 replaced, the older slots kept.
inline void EnterAt(LzCompressor& m, uint32_t p, uint32_t h, uint32_t prevMain) {
  const uint32_t x = LoadLE32(m.window + p);
  const uint32_t b0 = x & 0xFF;
  const uint32_t e = p | (((b0 >> 1) & 7) << kCheckShift);
  m.hash.table2[x & 0xFFFF] = e;
  const int32_t ways = m.hash.ways;
  uint32_t* bucket = m.hash.mainTable + static_cast<size_t>(h) * ways;
  if (ways != 1 && h != prevMain) {
    PushSlot(bucket, ways, e);
  } else {
    bucket[0] = e;
  }
  m.hash.table3[(b0 << 8) ^ (((x >> 8) & 0xFF) << 5) ^ ((x >> 16) & 0xFF)] = e;
}

// Enters the first position in full with the given hashes, then the rest of
// the n positions (sparsely while more than 256 remain). With storeHashes the
// main and 3-byte hashes of every later entered position are kept in
// hash.curMain and hash.cur3. With kRequestAhead the buckets of the dense part
// are requested a few positions ahead; a parser that keeps its own requests
// running ahead does better without them, since stores into buckets not yet
// loaded do not hold up the work that follows.
template <bool kRequestAhead>
inline void EnterRunFull(LzCompressor& m, uint32_t n, uint32_t firstMain, uint32_t first3, uint32_t first2,
                         bool storeHashes) {
  const int32_t ways = m.hash.ways;
  uint32_t p = m.pos;
  const uint32_t e = m.MakeEntry(p);
  m.hash.table2[first2] = e;
  m.hash.table3[first3] = e;
  PushSlot(m.hash.mainTable + static_cast<size_t>(firstMain) * ways, ways, e);
  uint32_t prevMain = firstMain;
  ++p;
  uint32_t r = n - 1;
  uint32_t h = 0;
  // Every fifth position while more than 256 remain; the bucket of the one
  // kRunLookahead entries ahead is requested.
  while (r > kSparseAbove) {
    const uint32_t ahead = p + 5 * kRunLookahead;
    if (r > 5 * kRunLookahead) Prefetch(m.hash.mainTable + static_cast<size_t>(m.HashMain(ahead)) * ways);
    h = m.HashMain(p);
    EnterAt(m, p, h, prevMain);
    prevMain = h;
    p += 5;
    r -= 5;
  }
  // Then every position. The hashes of the next kRunLookahead positions are
  // kept in a ring, each computed once, when its bucket is requested.
  if constexpr (kRequestAhead) {
    uint32_t ring[kRunLookahead];
    const uint32_t first = r < kRunLookahead ? r : kRunLookahead;
    for (uint32_t i = 0; i < first; ++i) {
      ring[i] = m.HashMain(p + i);
      Prefetch(m.hash.mainTable + static_cast<size_t>(ring[i]) * ways);
    }
    for (uint32_t i = 0; i < r; ++i) {
      h = ring[i % kRunLookahead];
      if (i + kRunLookahead < r) {
        const uint32_t ha = m.HashMain(p + i + kRunLookahead);
        ring[i % kRunLookahead] = ha;
        Prefetch(m.hash.mainTable + static_cast<size_t>(ha) * ways);
      }
      EnterAt(m, p + i, h, prevMain);
      prevMain = h;
    }
  } else {
    for (uint32_t i = 0; i < r; ++i) {
      h = m.HashMain(p + i);
      EnterAt(m, p + i, h, prevMain);
      prevMain = h;
    }
  }
  p += r;
  // The dense part is never empty when n > 1, so p - 1 was entered last.
  if (storeHashes && n > 1) {
    m.hash.curMain = h;
    m.hash.cur3 = m.Hash3(p - 1);
  }
  m.pos = p;
}

// The main-table search of levels 1 to 4: the slots of one bucket, newest
// first. Unusable entries are passed over; an entry showing a smaller distance
// than the one before it ends the walk (it and all older ones are from an
// earlier pass over the window); entries whose MaxLength is below 6 are not
// examined. visit(q, d, ml) returns false to end the walk.
template <class Visit>
inline void WalkBucket(const LzCompressor& m, uint32_t bucket, uint32_t remaining, Visit&& visit) {
  const int32_t ways = m.hash.ways;
  const uint32_t* slots = m.hash.mainTable + static_cast<size_t>(bucket) * ways;
  const uint32_t check = CheckBits(m.window[m.pos]);
  uint32_t dPrev = 1;
  for (int32_t k = 0; k < ways; ++k) {
    uint32_t q;
    if (!UsableEntry(m, slots[k], check, &q)) continue;
    const uint32_t d = m.Distance(q);
    if (d < dPrev) break;
    dPrev = d;
    const uint32_t ml = m.MaxLength(q, remaining);
    if (ml < 6) continue;
    if (!visit(q, d, ml)) break;
  }
}

}  // namespace lzmf

namespace lzmf {

// Copies the next piece of data into the window at pos: at most 8192 bytes,
// never past the window end. Returns its length.
inline uint32_t CopyChunk(LzCompressor& m, const uint8_t* data, uint32_t left) {
  NZA_ASSERT(m.pos < m.windowSize);  // pos wraps to 0 as soon as it reaches the end
  uint32_t n = left;
  if (n > m.windowSize - m.pos) n = m.windowSize - m.pos;
  if (n > kChunkSize) n = kChunkSize;
  std::memcpy(m.window + m.pos, data, n);
  if (m.mirror) std::memcpy(m.mirror + m.pos, data, n);
  return n;
}

}  // namespace lzmf

inline void LzCompressor::InsertRun(uint32_t n, uint32_t firstMain, uint32_t first3) {
  // A table of several ways shifts its buckets through the general walk. It
  // requests no buckets ahead: the lazy parser, its caller, does that itself.
  if (hash.ways != 1) {
    lzmf::EnterRunFull<false>(*this, n, firstMain, first3, Hash2(pos), false);
    return;
  }
  // One way: every entry simply replaces slot 0. The tables and the window
  // are held in locals, since a store into a table could otherwise stand for
  // a store into this object and force them to be read again.
  const uint8_t* const w = window;
  uint32_t* const t2 = hash.table2;
  uint32_t* const t3 = hash.table3;
  uint32_t* const mt = hash.mainTable;
  const uint32_t shift = 32 - static_cast<uint32_t>(hash.bits);
  uint32_t p = pos;
  const uint32_t e = p | (lzmf::CheckBits(w[p]) << lzmf::kCheckShift);
  t2[LoadLE16(w + p)] = e;
  t3[first3] = e;
  mt[firstMain] = e;
  auto enter = [&](uint32_t at) {
    const uint8_t* b = w + at;
    const uint32_t x = LoadLE32(b);
    const uint32_t hx = x ^ (LoadLE16(b + 4) << 13);
    const uint32_t h = static_cast<uint32_t>(static_cast<uint64_t>(hx * lzmf::kHashMul) >> shift);
    const uint32_t b0 = x & 0xFF;
    const uint32_t ea = at | (((b0 >> 1) & 7) << lzmf::kCheckShift);
    t2[x & 0xFFFF] = ea;
    mt[h] = ea;
    t3[(b0 << 8) ^ (((x >> 8) & 0xFF) << 5) ^ ((x >> 16) & 0xFF)] = ea;
  };
  ++p;
  uint32_t r = n - 1;
  // Every fifth position while more than 256 remain, then every position.
  while (r > lzmf::kSparseAbove) {
    const uint32_t ahead = p + 5 * lzmf::kRunLookahead;
    if (r > 5 * lzmf::kRunLookahead) {
      const uint8_t* b = w + ahead;
      const uint32_t hx = LoadLE32(b) ^ (LoadLE16(b + 4) << 13);
      lzmf::Prefetch(mt + static_cast<uint32_t>(static_cast<uint64_t>(hx * lzmf::kHashMul) >> shift));
    }
    enter(p);
    p += 5;
    r -= 5;
  }
  for (const uint32_t end = p + r; p < end; ++p) enter(p);
  pos = p;
}

inline void LzCompressor::InsertRunStored(uint32_t n) { lzmf::EnterRunFull<true>(*this, n, hash.curMain, hash.cur3, hash.cur2, true); }

inline void LzCompressor::InsertRunSlot0(uint32_t n, uint32_t firstMain) {
  const int32_t ways = hash.ways;
  uint32_t p = pos;
  hash.mainTable[static_cast<size_t>(firstMain) * ways] = MakeEntry(p);
  ++p;
  uint32_t r = n - 1;
  uint32_t h = r > 0 ? HashMain(p) : 0;
  while (r > 0) {
    const uint32_t step = r > lzmf::kSparseAbove ? 5 : 1;  // sparse while more than 256 remain
    uint32_t hNext = 0;
    if (r > step) {
      hNext = HashMain(p + step);
      lzmf::Prefetch(hash.mainTable + static_cast<size_t>(hNext) * ways);
    }
    hash.mainTable[static_cast<size_t>(h) * ways] = MakeEntry(p);
    h = hNext;
    p += step;
    r -= step;
  }
  pos = p;
}

inline void LzCompressor::PrepareHashes() {
  hash.curMain = HashMain(pos);
  hash.cur3 = Hash3(pos);
  hash.cur2 = Hash2(pos);
  // The next position's bucket is most likely needed next: start loading it.
  lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(pos + 1)) * hash.ways);
  lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(pos + 2)) * hash.ways);
}

namespace lzmf {

// For the parsers' position p: requests the main buckets of the positions
// below p + ahead (and below the chunk end) that were not requested yet,
// counting them in *requested, and follows slot 0 of position p + peek into
// the window, so that their cache misses overlap with the work at p.
inline void RequestAhead(const LzCompressor& m, uint32_t p, uint32_t ahead, uint32_t peek, uint32_t* requested) {
  if (*requested <= p) *requested = p + 1;
  const uint32_t to = p + ahead < m.chunkEnd ? p + ahead : m.chunkEnd;
  for (; *requested < to; ++*requested) Prefetch(m.hash.mainTable + static_cast<size_t>(m.HashMain(*requested)) * m.hash.ways);
  if (p + peek < m.chunkEnd) {
    const uint32_t q = m.hash.mainTable[static_cast<size_t>(m.HashMain(p + peek)) * m.hash.ways] & kPosMask;
    Prefetch(m.window + (q < m.windowSize ? q : 0));
  }
}

}  // namespace lzmf

inline void LzCompressor::InsertOne() {
  const uint32_t e = MakeEntry(pos);
  hash.table2[hash.cur2] = e;
  hash.table3[hash.cur3] = e;
  lzmf::PushSlot(hash.mainTable + static_cast<size_t>(hash.curMain) * hash.ways, hash.ways, e);
  ++pos;
}

}  // namespace nza
