// LZ block decoder: symbols are decoded straight into the circular window;
// the caller's buffer receives bulk copies at a window wrap and at the end.
//
// Every value taken from the stream is bounded before it is used:
// - a literal or copy that would take the block past capacity is rejected;
// - a copy whose source lies before the window's start, or whose source or
//   destination would run past the window's end, is rejected;
// - a repeat match or short repeat whose repeat distance is still 0 (no
//   source yet; a compressor never writes one) is rejected;
// - a length beyond the window (an escape chain longer than any window) is
//   rejected through the copy bounds;
// - stream A or B running out of chunks (a truncated archive) is reported
//   instead of being decoded as endless zero bytes.
// All of these give kErrDamaged. Each symbol but the end marker produces at
// least one byte, so a block takes at most capacity + 1 symbols.
// Format: doc/format.md, section 10.
#include <cstring>

#include "coder/local_decoder.h"
#include "coder/lz_symbol_decode.h"
#include "coder/lz_window.h"
#include "coder/window_copy.h"
#include "common/compiler.h"
#include "common/error_codes.h"

namespace nza {

NZA_NO_SLP_VECTORIZE int LzWindow::DecodeBlock(uint8_t* out, uint32_t* outLen, uint32_t capacity) {
  SymbolModel& m = *model;
  RangeCoder& rc = *m.coder;
  LocalDecoder dec(rc);
  uint8_t* const win = window;
  const uint32_t size = windowSize;
  uint32_t* const literals = m.literalProbs;
  int32_t state = m.state;
  int32_t prev = m.prevByte;
  // The literal row of prev, set wherever prev is: the next literal's first
  // loads then need no multiply of a reloaded prev.
  uint32_t* row = literals + static_cast<uint32_t>(prev) * 256;
  uint32_t p = pos;
  uint32_t r0 = rep[0], r1 = rep[1], r2 = rep[2], r3 = rep[3];
  uint32_t n = 0;
  uint32_t segStart = p;
  uint32_t outStart = 0;
  int result = kOk;

  for (;;) {
    const int32_t s = state;
    if (dec.Bit(m.flags[s].isMatch) == 0) {
      const uint32_t v = dec.TreeSelect<8>(row);
      state = NextState(s, kKindLiteral);
      prev = static_cast<int32_t>(v);
      row = literals + v * 256;
      if (n == capacity) {
        result = kErrDamaged;
        break;
      }
      win[p++] = static_cast<uint8_t>(v);
      ++n;
    } else {
      uint32_t dist;
      uint32_t len;
      if (dec.Bit(m.flags[s].isNewMatch)) {
        const uint32_t L = DecodeLen(dec, m.lenSlot);
        dist = DecodeDistance(dec, m, L);
        state = NextState(s, kKindMatch);
        if (L == kEndMarkerLen && dist == kEndMarkerDist) break;
        r3 = r2;
        r2 = r1;
        r1 = r0;
        r0 = dist;
        len = L + 1;
      } else if (dec.Bit(m.flags[s].isLongRep)) {
        const uint32_t index = DecodeRepIndex(dec, m, s);
        const uint32_t L = DecodeLen(dec, m.lenSlot);
        state = NextState(s, kKindRepMatch);
        len = L + 1;
        if (len > capacity - n) {
          result = kErrDamaged;
          break;
        }
        switch (index) {
          case 0: dist = r0; break;
          case 1: dist = r1; r1 = r0; break;
          case 2: dist = r2; r2 = r1; r1 = r0; break;
          default: dist = r3; r3 = r2; r2 = r1; r1 = r0; break;
        }
        r0 = dist;
      } else {
        state = NextState(s, kKindShortRep);
        dist = r0;
        len = 1;
      }
      // Source index; a negative one lies before the window's start. A
      // distance of 0 (an unused repeat slot) would copy the destination onto
      // itself from bytes this block never wrote.
      const int64_t src = dist <= p ? static_cast<int64_t>(p) - dist : static_cast<int64_t>(p) - dist + size;
      if (dist == 0 || src < 0 || len > size - p || static_cast<uint64_t>(src) + len > size || len > capacity - n) {
        result = kErrDamaged;
        break;
      }
      // The byte before the next symbol, read from the source when the copy
      // does not overlap itself, so that the next literal need not wait for
      // the copy's stores.
      prev = dist >= len ? win[src + len - 1] : -1;
      CopyMatch(win + p, win + src, len);
      p += len;
      n += len;
      if (prev < 0) prev = win[p - 1];
      row = literals + static_cast<uint32_t>(prev) * 256;
    }
    if (p == size) {
      std::memcpy(out + outStart, win + segStart, size - segStart);
      p = 0;
      segStart = 0;
      outStart = n;
      if (dec.Overrun()) {
        result = kErrDamaged;
        break;
      }
    }
  }

  dec.Store();
  m.state = state;
  m.prevByte = prev;
  pos = p;
  rep[0] = r0;
  rep[1] = r1;
  rep[2] = r2;
  rep[3] = r3;
  if (result == kOk && rc.Overrun()) result = kErrDamaged;
  if (result != kOk) return result;
  std::memcpy(out + outStart, win + segStart, n - outStart);
  *outLen = n;
  return kOk;
}

}  // namespace nza
