// A range decoder whose interval and read cursor live in the caller's locals.
//
// Hot decoding loops write bytes through plain byte pointers, which the
// compiler must assume may alias any member of the RangeCoder; keeping range,
// code and the stream A cursor in a local object lets them stay in registers.
// The constructor takes the state of both streams from the RangeCoder and
// Store() gives it back; in between only this object may read either stream.
// The bits decoded and read are exactly those of RangeCoder::DecodeBit and
// RangeCoder::ReadBits.
#pragma once

#include <cstdint>

#include "coder/range_coder.h"

// Conditional moves written out for x86-64 with GCC or Clang; elsewhere the
// same selections are made with masks.
// (Define NZA_CMOV_ASM as 0 to build and test the mask form there too.)
#ifndef NZA_CMOV_ASM
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define NZA_CMOV_ASM 1
#else
#define NZA_CMOV_ASM 0
#endif
#endif

namespace nza {

class LocalDecoder {
 public:
  explicit LocalDecoder(RangeCoder& rc)
      : rc_(rc),
        range_(rc.range),
        code_(rc.code),
        ptr_(rc.rcPtr),
        end_(rc.rcBuffer + rc.rcSize),
        bitBuffer_(rc.bitBuffer),
        bitCount_(rc.bitCount),
        bPtr_(rc.bcPtr),
        bEnd_(rc.bcBuffer + rc.bcSize) {}

  // Hands the interval, the bit accumulator and both cursors back.
  void Store() {
    rc_.range = range_;
    rc_.code = code_;
    rc_.rcPtr = ptr_;
    rc_.rcCount = static_cast<uint32_t>(ptr_ - rc_.rcBuffer);
    rc_.bitBuffer = bitBuffer_;
    rc_.bitCount = bitCount_;
    rc_.bcPtr = bPtr_;
    rc_.bcCount = static_cast<uint32_t>(bPtr_ - rc_.bcBuffer);
  }

  // n from 0 to 16 direct bits, most significant first.
  inline uint32_t ReadBits(uint32_t n) {
    while (bitCount_ < n) {
      bitBuffer_ = (bitBuffer_ << 8) | NextByteB();
      bitCount_ += 8;
    }
    bitCount_ -= n;
    return (bitBuffer_ >> bitCount_) & ((1u << n) - 1);
  }

  // n from 0 to 32: above 16 the high n - 16 bits come first.
  inline uint32_t ReadBitsLong(uint32_t n) {
    if (n <= 16) return ReadBits(n);
    const uint32_t high = ReadBits(n - 16);
    return (high << 16) | ReadBits(16);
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

  // A bit tree whose levels named in kSelectLevels (bit i for the i-th bit
  // decoded, all by default) are decoded without a branch on the bit: the
  // interval, the code, the adapted probability and the next probability
  // are chosen by conditional moves (or masks). That costs more than a
  // correctly guessed branch and much less than a wrong one: it pays for
  // literals and distance slots, which are hard to guess, and for the last
  // bit of a residual. The other levels branch. Both children of a node are
  // loaded before its bit is known.
  template <int kBits, uint32_t kSelectLevels = 0xFFFFFFFFu>
  inline uint32_t TreeSelect(uint32_t* probs) {
    constexpr uint32_t kCells = 1u << kBits;
    uint32_t m = 1;
    uint32_t prob = probs[1];
    for (int i = 0; i < kBits; ++i) {
      if (range_ < kTopValue) {
        range_ <<= 8;
        code_ = (code_ << 8) | NextByte();
      }
      // The tree has kCells cells: the last step's children are never used,
      // and the mask keeps their loads inside the tree.
      const uint32_t c0 = probs[(2 * m) & (kCells - 1)];
      const uint32_t c1 = probs[(2 * m + 1) & (kCells - 1)];
      const uint32_t bound = (range_ >> kProbBits) * prob;
      if (!((kSelectLevels >> i) & 1)) {
        if (code_ < bound) {
          range_ = bound;
          probs[m] = prob + ((4095 - prob) >> kMoveBits);
          prob = c1;
          m = 2 * m + 1;
        } else {
          code_ -= bound;
          range_ -= bound;
          probs[m] = prob - (prob >> kMoveBits);
          prob = c0;
          m = 2 * m;
        }
        continue;
      }
#if NZA_CMOV_ASM
      // One comparison and conditional moves; compilers do not reliably
      // produce this from plain code (they turn selects back into branches).
      uint32_t rng = bound;
      uint32_t rest = range_ - bound;
      uint32_t codeRest = code_ - bound;
      uint32_t up = prob + ((4095 - prob) >> kMoveBits);
      uint32_t down = prob - (prob >> kMoveBits);
      uint32_t next = c1;
      uint32_t mOne = 2 * m + 1;
      uint32_t mZero = 2 * m;
      asm("cmpl %[bound], %[code]\n\t"
          "cmovae %[rest], %[rng]\n\t"
          "cmovae %[codeRest], %[code]\n\t"
          "cmovae %[down], %[up]\n\t"
          "cmovae %[c0], %[next]\n\t"
          "cmovae %[mZero], %[mOne]"
          : [rng] "+&r"(rng), [code] "+&r"(code_), [up] "+&r"(up), [next] "+&r"(next), [mOne] "+&r"(mOne)
          : [bound] "r"(bound), [rest] "r"(rest), [codeRest] "r"(codeRest), [down] "r"(down), [c0] "r"(c0),
            [mZero] "r"(mZero)
          : "cc");
      range_ = rng;
      probs[m] = up;
      prob = next;
      m = mOne;
#else
      const uint32_t one = code_ < bound;
      const uint32_t mask = 0u - one;  // all ones for a 1
      const uint32_t rest = range_ - bound;
      range_ = rest ^ ((rest ^ bound) & mask);
      code_ -= bound & ~mask;
      // (4095 - p) >> 5 for a 1, p >> 5 for a 0 (4095 - p is p ^ 4095 as
      // p < 4096), then added for a 1 and subtracted for a 0.
      const uint32_t step = (prob ^ (mask & 4095u)) >> kMoveBits;
      probs[m] = prob + ((step ^ ~mask) - ~mask);
      prob = c0 ^ ((c0 ^ c1) & mask);
      m = (m << 1) | one;
#endif
    }
    return m - kCells;
  }

  // A bit tree of numBits levels, entries from 1; returns the value.
  template <int kBits>
  inline uint32_t Tree(uint32_t* probs) {
    uint32_t m = 1;
    for (int i = 0; i < kBits; ++i) m = (m << 1) | Bit(probs[m]);
    return m - (1u << kBits);
  }

  RangeCoder& coder() { return rc_; }

 private:
  inline uint32_t NextByte() {
    const uint32_t b = *ptr_++;
    if (ptr_ == end_) Refill();
    return b;
  }

  inline uint32_t NextByteB() {
    const uint32_t b = *bPtr_++;
    if (bPtr_ == bEnd_) RefillB();
    return b;
  }

  void RefillB() {
    rc_.bcPtr = bPtr_;
    rc_.bcCount = rc_.bcSize;
    rc_.FetchB();
    bPtr_ = rc_.bcPtr;
    bEnd_ = rc_.bcBuffer + rc_.bcSize;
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
  uint32_t bitBuffer_;
  uint32_t bitCount_;
  uint8_t* bPtr_;
  uint8_t* bEnd_;
};

}  // namespace nza
