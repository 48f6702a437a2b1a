// A range decoder whose interval and read cursor live in the caller's locals.
//
// Hot decoding loops write bytes through plain byte pointers, which the
// compiler must assume may alias any member of the RangeCoder; keeping range,
// code and the stream A cursor in a local object lets them stay in registers.
// Load() takes the state from the RangeCoder, Store() gives it back; between
// the two only this object may touch stream A (stream B, the direct bits, is
// still read through the RangeCoder itself, which holds its own fields).
// The bits decoded are exactly those of RangeCoder::DecodeBit.
#pragma once

#include <cstdint>

#include "coder/range_coder.h"

namespace nza {

class LocalDecoder {
 public:
  explicit LocalDecoder(RangeCoder& rc)
      : rc_(rc), range_(rc.range), code_(rc.code), ptr_(rc.rcPtr), end_(rc.rcBuffer + rc.rcSize) {}

  // Hands the interval and the cursor back to the RangeCoder.
  void Store() {
    rc_.range = range_;
    rc_.code = code_;
    rc_.rcPtr = ptr_;
    rc_.rcCount = static_cast<uint32_t>(ptr_ - rc_.rcBuffer);
  }

  // RangeCoder::Overrun with the cursor brought up to date.
  bool Overrun() {
    Store();
    return rc_.Overrun();
  }

  inline uint32_t Bit(uint32_t& p) {
    if (range_ < kTopValue) {
      range_ <<= 8;
      code_ = (code_ << 8) | NextByte();
    }
    const uint32_t bound = (range_ >> kProbBits) * p;
    if (code_ < bound) {
      range_ = bound;
      p += (4095 - p) >> kMoveBits;
      return 1;
    }
    code_ -= bound;
    range_ -= bound;
    p -= p >> kMoveBits;
    return 0;
  }

  // A bit tree of numBits levels, entries from 1; returns the value.
  template <int kBits>
  inline uint32_t Tree(uint32_t* probs) {
    uint32_t m = 1;
    for (int i = 0; i < kBits; ++i) m = (m << 1) | Bit(probs[m]);
    return m - (1u << kBits);
  }

  // The 8-bit literal tree without branches on the decoded bits: literal
  // bits are close to unpredictable, so selects beat jumps here.
  inline uint32_t Literal(uint32_t* probs) {
    uint32_t m = 1;
    for (int i = 0; i < 8; ++i) {
      if (range_ < kTopValue) {
        range_ <<= 8;
        code_ = (code_ << 8) | NextByte();
      }
      uint32_t& p = probs[m];
      const uint32_t prob = p;
      const uint32_t bound = (range_ >> kProbBits) * prob;
      const bool one = code_ < bound;
      range_ = one ? bound : range_ - bound;
      code_ = one ? code_ : code_ - bound;
      p = one ? prob + ((4095 - prob) >> kMoveBits) : prob - (prob >> kMoveBits);
      m = (m << 1) | static_cast<uint32_t>(one);
    }
    return m - 256;
  }

  RangeCoder& coder() { return rc_; }

 private:
  inline uint32_t NextByte() {
    const uint32_t b = *ptr_++;
    if (ptr_ == end_) Refill();
    return b;
  }

  // The current chunk is used up: fetch the next one at once, as the
  // RangeCoder itself would.
  void Refill() {
    rc_.rcPtr = ptr_;
    rc_.rcCount = rc_.rcSize;
    rc_.FetchA();
    ptr_ = rc_.rcPtr;
    end_ = rc_.rcBuffer + rc_.rcSize;
  }

  RangeCoder& rc_;
  uint32_t range_;
  uint32_t code_;
  uint8_t* ptr_;
  uint8_t* end_;
};

}  // namespace nza
