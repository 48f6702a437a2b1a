// The range decoder of residual bytes: the order-1 byte tree and the run flag,
// with the interval and the stream A cursor in locals.
//
// A tree level that selects (rather than branches on its bit) has the
// probabilities of both children of its node at hand and loads the four
// grandchildren, so its bit only picks values already loaded; the loads have
// two levels' time to arrive. Levels that branch load on the predicted path.
// The bits decoded are exactly those of RangeCoder::DecodeBit and DecodeTree.
#pragma once

#include <cstdint>

#include "coder/range_coder.h"

// Conditional moves written out for x86-64 with GCC or Clang; elsewhere the
// same selections are made with masks. (Define NZA_RESIDUAL_CMOV_ASM as 0 to
// build and test the mask form there too.)
#ifndef NZA_RESIDUAL_CMOV_ASM
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define NZA_RESIDUAL_CMOV_ASM 1
#else
#define NZA_RESIDUAL_CMOV_ASM 0
#endif
#endif

// The walk is only fast when it is inlined whole into the caller's loop (its
// state then lives in registers); compilers judge it too large by default.
#if defined(__GNUC__) || defined(__clang__)
#define NZA_WALK_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define NZA_WALK_INLINE __forceinline
#else
#define NZA_WALK_INLINE inline
#endif

namespace nza {

class ResidualWalk {
 public:
  explicit ResidualWalk(RangeCoder& rc) : rc_(&rc) { Load(); }

  // Takes the interval and the stream A cursor from the RangeCoder again
  // (after something else decoded from it).
  void Load() {
    range_ = rc_->range;
    code_ = rc_->code;
    ptr_ = rc_->rcPtr;
    end_ = rc_->rcBuffer + rc_->rcSize;
  }

  // Hands the interval and the cursor back.
  void Store() {
    rc_->range = range_;
    rc_->code = code_;
    rc_->rcPtr = ptr_;
    rc_->rcCount = static_cast<uint32_t>(ptr_ - rc_->rcBuffer);
  }

  // The stream A read cursor: how far it moves over some symbols tells how
  // many bits they took.
  const uint8_t* Cursor() const { return ptr_; }

  // One bit with a branch on its value (for the run flag, nearly always 0).
  NZA_WALK_INLINE uint32_t Bit(uint32_t& p) {
    Normalize(range_, code_, ptr_);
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

  // The byte of the 8-level tree in row (256 cells, node m at row[m]). The
  // levels whose bit is set in kSelectMask (bit d for the level with d bits
  // above it) select by conditional moves (or masks), the others branch on
  // their bit.
  template <uint32_t kSelectMask>
  NZA_WALK_INLINE uint32_t Byte(uint32_t* row) {
    constexpr bool kSelectFirst = kSelectMask & 1;
    Walk w{range_, code_, ptr_, 1, row[1], kSelectFirst ? row[2] : 0, kSelectFirst ? row[3] : 0};
    Level<0, kSelectMask>(row, w);
    Level<1, kSelectMask>(row, w);
    Level<2, kSelectMask>(row, w);
    Level<3, kSelectMask>(row, w);
    Level<4, kSelectMask>(row, w);
    Level<5, kSelectMask>(row, w);
    Level<6, kSelectMask>(row, w);
    Level<7, kSelectMask>(row, w);
    range_ = w.range;
    code_ = w.code;
    ptr_ = w.ptr;
    return w.m - 256;
  }

 private:
  // A walk's interval, cursor, node, the node's probability and its children's.
  struct Walk {
    uint32_t range;
    uint32_t code;
    uint8_t* ptr;
    uint32_t m;
    uint32_t prob;
    uint32_t c0;
    uint32_t c1;
  };

  NZA_WALK_INLINE void Normalize(uint32_t& range, uint32_t& code, uint8_t*& ptr) {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | *ptr++;
      if (ptr == end_) ptr = RefillAt(ptr);
    }
  }

  // Level kDepth of the tree (node m has kDepth bits below its leading 1).
  template <int kDepth, uint32_t kSelectMask>
  NZA_WALK_INLINE void Level(uint32_t* row, Walk& w) {
    uint32_t range = w.range;
    uint32_t code = w.code;
    const uint32_t m = w.m;
    const uint32_t prob = w.prob;
    constexpr bool kNextSelects = kDepth < 7 && ((kSelectMask >> (kDepth + 1)) & 1);
    if constexpr (!((kSelectMask >> kDepth) & 1)) {
      // The predicted path loads what it needs once the branch is taken: the
      // child's probability, and the child's children for a following level
      // that selects.
      Normalize(range, code, w.ptr);
      const uint32_t bound = (range >> kProbBits) * prob;
      if (code < bound) {
        w.range = bound;
        w.code = code;
        row[m] = prob + ((4095 - prob) >> kMoveBits);
        w.m = 2 * m + 1;
      } else {
        w.code = code - bound;
        w.range = range - bound;
        row[m] = prob - (prob >> kMoveBits);
        w.m = 2 * m;
      }
      if constexpr (kDepth < 7) w.prob = row[w.m];
      if constexpr (kNextSelects && kDepth < 6) {
        w.c0 = row[2 * w.m];
        w.c1 = row[2 * w.m + 1];
      }
      return;
    }
    // Grandchildren exist down to depth 5; the last two levels only pass on
    // what is already loaded.
    uint32_t g0 = 0, g1 = 0, g2 = 0, g3 = 0;
    if constexpr (kDepth <= 5 && kNextSelects) {
      const uint32_t* const g = row + 4 * m;
      g0 = g[0];
      g1 = g[1];
      g2 = g[2];
      g3 = g[3];
    }
    Normalize(range, code, w.ptr);
    uint32_t bound = (range >> kProbBits) * prob;
    // Adapting towards t = 4064 for a 1 and t = 0 for a 0 as
    // p - ((p - t) >> 5), the shift arithmetic, gives p + ((4095 - p) >> 5)
    // and p - (p >> 5) respectively for every p below 4096.
#if NZA_RESIDUAL_CMOV_ASM
    // One comparison: its carry is the bit. Conditional moves pick the
    // interval, the code, the child's probability and the next children,
    // sbb makes the mask for the target and adc appends the bit to m.
    const uint32_t rest = range - bound;
    const uint32_t codeRest = code - bound;
    uint32_t next = m;
    uint32_t mask;
    uint32_t c0 = w.c0;
    if constexpr (kDepth <= 5 && kNextSelects) {
      asm("cmpl %[bound], %[code]\n\t"
          "cmovae %[rest], %[bound]\n\t"
          "cmovae %[codeRest], %[code]\n\t"
          "cmovb %[c1], %[c0]\n\t"
          "cmovb %[g2], %[g0]\n\t"
          "cmovb %[g3], %[g1]\n\t"
          "sbbl %[mask], %[mask]\n\t"
          "adcl %[next], %[next]"
          : [bound] "+&r"(bound), [code] "+&r"(code), [c0] "+&r"(c0), [g0] "+&r"(g0), [g1] "+&r"(g1),
            [mask] "=&r"(mask), [next] "+&r"(next)
          : [rest] "r"(rest), [codeRest] "r"(codeRest), [c1] "r"(w.c1), [g2] "r"(g2), [g3] "r"(g3)
          : "cc");
      w.c0 = g0;
      w.c1 = g1;
    } else {
      asm("cmpl %[bound], %[code]\n\t"
          "cmovae %[rest], %[bound]\n\t"
          "cmovae %[codeRest], %[code]\n\t"
          "cmovb %[c1], %[c0]\n\t"
          "sbbl %[mask], %[mask]\n\t"
          "adcl %[next], %[next]"
          : [bound] "+&r"(bound), [code] "+&r"(code), [c0] "+&r"(c0), [mask] "=&r"(mask), [next] "+&r"(next)
          : [rest] "r"(rest), [codeRest] "r"(codeRest), [c1] "r"(w.c1)
          : "cc");
    }
    w.range = bound;
    w.code = code;
    row[m] = prob - static_cast<uint32_t>(static_cast<int32_t>(prob - (mask & 4064u)) >> kMoveBits);
    w.prob = c0;
    w.m = next;
#else
    const uint32_t one = code < bound;
    const uint32_t mask = 0u - one;  // all ones for a 1
    const uint32_t rest = range - bound;
    w.range = rest ^ ((rest ^ bound) & mask);
    w.code = code - (bound & ~mask);
    row[m] = prob - static_cast<uint32_t>(static_cast<int32_t>(prob - (mask & 4064u)) >> kMoveBits);
    w.prob = w.c0 ^ ((w.c0 ^ w.c1) & mask);
    w.c0 = g0 ^ ((g0 ^ g2) & mask);
    w.c1 = g1 ^ ((g1 ^ g3) & mask);
    w.m = (m << 1) | one;
#endif
  }

  // The current chunk is used up: fetch the next one at once, as the
  // RangeCoder itself would. Returns the new cursor.
  uint8_t* RefillAt(uint8_t* at) {
    rc_->rcPtr = at;
    rc_->rcCount = rc_->rcSize;
    rc_->FetchA();
    end_ = rc_->rcBuffer + rc_->rcSize;
    return rc_->rcPtr;
  }

  RangeCoder* rc_;
  uint32_t range_;
  uint32_t code_;
  uint8_t* ptr_;
  uint8_t* end_;
};

}  // namespace nza
