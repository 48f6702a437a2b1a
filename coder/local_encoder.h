// The range encoder's interval in locals for the length of one hot loop, with
// a bit step that has no data-dependent branch but the renormalisation. It
// codes exactly what RangeCoder::EncodeBit codes. Store() hands the interval
// back; the RangeCoder must not be used for range coding in between (its
// direct-bit stream may be).
// Format: doc/format.md, section 11.
#pragma once

#include <cstdint>

#include "coder/range_coder.h"
#include "common/compiler.h"

namespace nza {

class LocalEncoder {
 public:
  explicit LocalEncoder(RangeCoder& rc) : rc_(rc), low_(rc.low), range_(rc.range) {}

  inline void Bit(uint32_t& p, uint32_t bit) {
    const uint32_t prob = p;
    const uint32_t bound = (range_ >> kProbBits) * prob;
    const uint32_t mask = 0u - bit;  // all ones for a 1
    // A 1 keeps the lower part of the interval, a 0 the upper part.
    low_ += bound & ~mask;
    range_ = SelectByBit(bit, bound, range_ - bound);  // the interval's chain: shift, multiply, subtract, select
    p = NextProb(prob, mask);
    if (range_ < kTopValue) {
      range_ <<= 8;
      rc_.low = low_;
      rc_.ShiftLow();
      low_ = rc_.low;
    }
  }

  // numBits bits of value through a bit tree, high bit first (entries from 1).
  template <int kBits>
  inline void Tree(uint32_t* probs, uint32_t value) {
    uint32_t m = 1;
    // Unrolled, so that each bit is taken out by a constant shift and no
    // loop counter runs beside the coding.
    NZA_UNROLL(16)
    for (int i = kBits - 1; i >= 0; --i) {
      const uint32_t bit = (value >> i) & 1;
      Bit(probs[m], bit);
      m = (m << 1) | bit;
    }
  }

  void Store() {
    rc_.low = low_;
    rc_.range = range_;
  }

 private:
  RangeCoder& rc_;
  uint64_t low_;
  uint32_t range_;
};

}  // namespace nza
