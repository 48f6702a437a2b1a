// LZ block decoder: symbols are decoded straight into the circular window;
// the caller's buffer receives bulk copies at a window wrap and at the end.
#include <cstring>

#include "coder/lz_model.h"
#include "engine/error_codes.h"

namespace nza {

int LzModel::DecodeBlock(uint8_t* out, uint32_t* outLen, uint32_t capacity) {
  SymbolModel& m = *model;
  RangeCoder& rc = *m.coder;
  uint8_t* const win = window;
  const uint32_t size = windowSize;
  uint32_t n = 0;
  uint32_t segStart = pos;
  uint32_t outStart = 0;

  for (;;) {
    const int32_t s = m.state;
    uint32_t len;
    uint32_t dist;
    if (rc.DecodeBit(m.flags[s].isMatch) == 0) {
      const uint8_t v = m.DecodeLiteral();
      if (n == capacity) return kErrDamaged;
      win[pos++] = v;
      ++n;
    } else {
      if (rc.DecodeBit(m.flags[s].isNewMatch) == 1) {
        uint32_t L;
        m.DecodeMatch(dist, L);
        if (L == kEndMarkerLen && dist == kEndMarkerDist) break;
        rep[3] = rep[2];
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = dist;
        len = L + 1;
      } else if (rc.DecodeBit(m.flags[s].isLongRep) == 1) {
        uint32_t i;
        uint32_t L;
        m.DecodeRepMatch(i, L);
        len = L + 1;
        if (len > capacity - n) return kErrDamaged;
        dist = rep[i];
        for (; i > 0; --i) rep[i] = rep[i - 1];
        rep[0] = dist;
      } else {
        m.state = NextState(s, kKindShortRep);
        dist = rep[0];
        len = 1;
      }
      // A repeat distance of 0 never names a byte the compressor could use.
      if (dist == 0 || dist > size) return kErrDamaged;
      const uint32_t src = dist <= pos ? pos - dist : pos + size - dist;
      if (len > capacity - n || len > size - pos || len > size - src) return kErrDamaged;
      uint8_t* dst = win + pos;
      const uint8_t* from = win + src;
      if (dist >= len) {
        std::memcpy(dst, from, len);
      } else {
        for (uint32_t k = 0; k < len; ++k) dst[k] = from[k];  // overlapping: the last d bytes repeat
      }
      pos += len;
      n += len;
      m.prevByte = win[pos - 1];
    }
    if (pos == size) {
      std::memcpy(out + outStart, win + segStart, size - segStart);
      pos = 0;
      segStart = 0;
      outStart = n;
    }
    if (rc.Overrun()) return kErrDamaged;
  }
  if (rc.Overrun()) return kErrDamaged;
  std::memcpy(out + outStart, win + segStart, n - outStart);
  *outLen = n;
  return kOk;
}

}  // namespace nza
