// Repeat check for pieces headed for a special coder (stored or delta): a
// long match of the piece's first bytes in the window sends the piece to LZ
// instead. A piece that stays is left in the window and entered sparsely into
// the main table so that later data can match it.
// Format: doc/format.md, section 5 (the writer's choice of blocks).
#include <cstring>

#include "lz/lz_compressor.h"
#include "common/assertions.h"
#include "common/data_kind.h"
#include "lz/match_finder.h"

namespace nza {

namespace {

constexpr uint32_t kProbeSpan = 72;       // no comparison looks further
constexpr uint32_t kMinRepeat = 64;
constexpr uint32_t kHashProbes = 512;     // positions of the stretch probed through the main table
constexpr uint32_t kFarCheck = 65;        // single-byte tests before a comparison
constexpr uint32_t kMidCheck = 32;
constexpr uint32_t kRandomStride = 5;
constexpr uint32_t kOtherStride = 2;
constexpr uint32_t kProbeAhead = 16;      // probed or entered positions ahead whose buckets are requested

inline uint32_t Min3(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}

}  // namespace

int LzCompressor::CheckRepeat(const uint8_t* data, uint32_t size, int kind) {
  // One analysis piece: at most two stretches, the second one after the wrap.
  NZA_ASSERT(size <= kChunkSize);
  const uint32_t start = pos;
  uint32_t done = 0;
  // The stretch after the wrap is copied over older window bytes that a
  // decoder still holds. When the piece then goes to LZ they must be back:
  // the coding of the first stretch takes window[0 ..] for history.
  uint8_t older[kChunkSize];
  while (done < size) {
    const bool afterWrap = done > 0;
    if (afterWrap) std::memcpy(older, window + pos, Min3(size - done, windowSize - pos, kChunkSize));
    const uint32_t n = lzmf::CopyChunk(*this, data + done, size - done);
    if (ProbeRepeat(n, kind) == 2) {
      if (afterWrap) {
        std::memcpy(window + pos, older, n);
        if (mirror) std::memcpy(mirror + pos, older, n);
      }
      pos = start;
      return 2;
    }
    pos += n;
    if (pos >= windowSize) pos = 0;
    done += n;
  }
  return 1;
}

int LzCompressor::ProbeRepeat(uint32_t n, int kind) {
  const uint32_t end = pos + n;  // the stretch end stands in for chunkEnd
  const uint8_t* const w = window;
  const uint8_t* const cur = w + pos;
  auto usable = [&](uint32_t q) { return (q < pos || q > end) && q < windowSize; };

  // More than 64 bytes at one of the repeat distances.
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t q = lzmf::RepPosition(*this, rep[k]);
    if (!usable(q)) continue;
    const uint32_t ml = Min3(n, windowSize - q, kProbeSpan);
    if (ml < kMinRepeat) continue;
    if (w[q] != cur[0] || w[q + 1] != cur[1]) continue;
    if (w[q + kFarCheck] != cur[kFarCheck] || w[q + kMidCheck] != cur[kMidCheck]) continue;
    if (lzmf::CommonLength(w + q, cur, 2, ml) > kMinRepeat) return 2;
  }

  // At least 64 bytes through slot 0 of the main bucket of one of the first
  // 512 positions. A position with fewer than 64 bytes left cannot qualify.
  if (n >= kMinRepeat) {
    uint32_t probes = n - kMinRepeat + 1;
    if (probes > kHashProbes) probes = kHashProbes;
    for (uint32_t j = 0; j < probes; ++j) {
      const uint32_t p = pos + j;
      if (j + kProbeAhead < probes) lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(p + kProbeAhead)) * hash.ways);
      const uint32_t e = hash.mainTable[static_cast<size_t>(HashMain(p)) * hash.ways];
      const uint32_t q = e & lzmf::kPosMask;
      if (!usable(q) || (e >> lzmf::kCheckShift) != lzmf::CheckBits(w[p])) continue;
      const uint32_t ml = Min3(n - j, windowSize - q, kProbeSpan);
      if (ml < kMinRepeat) continue;
      if (LoadNative32(w + q) != LoadNative32(w + p)) continue;
      if (w[q + kFarCheck] != w[p + kFarCheck] || w[q + kMidCheck] != w[p + kMidCheck]) continue;
      if (lzmf::CommonLength(w + q, w + p, 4, ml) >= kMinRepeat) return 2;
    }
  }

  // No repeat: sparse main-table entries, the 2- and 3-byte tables untouched.
  if (kind == kRandom) {
    for (uint32_t off = 0; off < n; off += kRandomStride) {
      const uint32_t p = pos + off;
      if (off + kRandomStride * kProbeAhead < n) {
        lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(p + kRandomStride * kProbeAhead)) * hash.ways);
      }
      lzmf::PushSlot(hash.mainTable + static_cast<size_t>(HashMain(p)) * hash.ways, hash.ways, MakeEntry(p));
    }
  } else {
    for (uint32_t off = 0; off < n; off += kOtherStride) {
      const uint32_t p = pos + off;
      if (off + kOtherStride * kProbeAhead < n) {
        lzmf::Prefetch(hash.mainTable + static_cast<size_t>(HashMain(p + kOtherStride * kProbeAhead)) * hash.ways);
      }
      hash.mainTable[static_cast<size_t>(HashMain(p)) * hash.ways] = MakeEntry(p);
    }
  }
  return 1;
}

}  // namespace nza
