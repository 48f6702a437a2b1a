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
#include <cstring>

#include "coder/range_coder.h"
#include "coder/select_bit.h"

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
  NZA_HOT_INLINE uint32_t Bit(uint32_t& p) {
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
  NZA_HOT_INLINE uint32_t Byte(uint32_t* row) {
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

  NZA_HOT_INLINE void Normalize(uint32_t& range, uint32_t& code, uint8_t*& ptr) {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | *ptr++;
      if (ptr == end_) ptr = RefillAt(ptr);
    }
  }

  // Level kDepth of the tree (node m has kDepth bits below its leading 1).
  template <int kDepth, uint32_t kSelectMask>
  NZA_HOT_INLINE void Level(uint32_t* row, Walk& w) {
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
    // what is already loaded. They are loaded before the normalisation, whose
    // chunk fetch the compiler cannot move loads across. The pairs are 8-byte
    // words (x86-64 is little-endian when the moves are written out).
    constexpr bool kLoadGrandchildren = kDepth <= 5 && kNextSelects;
    uint64_t low = 0;
    uint64_t high = 0;
    const uint32_t* const g = row + 4 * m;
    if constexpr (kLoadGrandchildren) {
      std::memcpy(&low, g, sizeof low);
      std::memcpy(&high, g + 2, sizeof high);
    }
    Normalize(range, code, w.ptr);
    uint32_t bound = (range >> kProbBits) * prob;
    uint32_t c0 = w.c0;
    uint32_t next = m;
    uint32_t mask;
    if constexpr (kLoadGrandchildren) {
      mask = SelectBitPair(range, bound, code, c0, w.c1, next, low, high);
#if NZA_CMOV_ASM
      w.c0 = static_cast<uint32_t>(low);
      w.c1 = static_cast<uint32_t>(low >> 32);
#else
      uint32_t pair[2];
      std::memcpy(pair, &low, sizeof pair);
      w.c0 = pair[0];
      w.c1 = pair[1];
#endif
    } else {
      mask = SelectBit(range, bound, code, c0, w.c1, next);
    }
    w.range = bound;
    w.code = code;
    row[m] = NextProb(prob, mask);
    w.prob = c0;
    w.m = next;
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
