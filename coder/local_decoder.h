// A range decoder whose interval and read cursor live in the caller's locals.
//
// Hot decoding loops write bytes through plain byte pointers, which the
// compiler must assume may alias any member of the RangeCoder; keeping range,
// code and the stream A cursor in a local object lets them stay in registers.
// The constructor takes the state of both streams from the RangeCoder and
// Store() gives it back; in between only this object may read either stream.
// The bits decoded and read are exactly those of RangeCoder::DecodeBit and
// RangeCoder::ReadBits.
// Format: doc/format.md, section 11.
#pragma once

#include <cstdint>
#include <cstring>

#include "coder/range_coder.h"
#include "coder/select_bit.h"
#include "common/assertions.h"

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
    // Whole bytes read ahead go back: the RangeCoder holds fewer than 8
    // bits, as if every byte had been read only when needed. Read-ahead
    // never takes a chunk's last byte, so they are all in the current chunk.
    const uint32_t ahead = bitCount_ / 8;
    NZA_ASSERT(ahead <= static_cast<uint32_t>(bPtr_ - rc_.bcBuffer));
    rc_.bitBuffer = static_cast<uint32_t>(bitBuffer_ >> (8 * ahead));
    rc_.bitCount = bitCount_ % 8;
    rc_.bcPtr = bPtr_ - ahead;
    rc_.bcCount = static_cast<uint32_t>(rc_.bcPtr - rc_.bcBuffer);
  }

  // n from 0 to 16 direct bits, most significant first. While more than 4
  // bytes are left in the chunk, the accumulator takes 4 at once whenever it
  // holds fewer than 32 bits (without a branch on the count); the last bytes of
  // a chunk are taken one by one as needed, so the next chunk is fetched
  // exactly when single reads would fetch it.
  NZA_HOT_INLINE uint32_t ReadBits(uint32_t n) {
    if (bEnd_ - bPtr_ > 4) {
      const uint32_t word = static_cast<uint32_t>(bPtr_[0]) << 24 | static_cast<uint32_t>(bPtr_[1]) << 16 |
                            static_cast<uint32_t>(bPtr_[2]) << 8 | bPtr_[3];
      const uint32_t take = bitCount_ < 32 ? 4 : 0;  // so at most 63 bits are held
      bitBuffer_ = (bitBuffer_ << (8 * take)) | (static_cast<uint64_t>(word) >> (32 - 8 * take));
      bitCount_ += 8 * take;
      bPtr_ += take;
    } else {
      while (bitCount_ < n) {
        bitBuffer_ = (bitBuffer_ << 8) | NextByteB();
        bitCount_ += 8;
      }
    }
    bitCount_ -= n;
    return static_cast<uint32_t>(bitBuffer_ >> bitCount_) & ((1u << n) - 1);
  }

  // n from 0 to 32: above 16 the high n - 16 bits come first.
  NZA_HOT_INLINE uint32_t ReadBitsLong(uint32_t n) {
    if (n <= 16) return ReadBits(n);
    const uint32_t high = ReadBits(n - 16);
    return (high << 16) | ReadBits(16);
  }

  // RangeCoder::Overrun with the cursor brought up to date.
  bool Overrun() {
    Store();
    return rc_.Overrun();
  }

  NZA_HOT_INLINE uint32_t Bit(uint32_t& p) {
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

  // A bit tree decoded without a branch on any bit: the interval, the code,
  // the adapted probability and the next probability are chosen by
  // conditional moves (or masks). That costs more than a correctly guessed
  // branch and much less than a wrong one: it pays for literals, length and
  // distance slots, which are hard to guess. Both children of a node are
  // loaded before its bit is known; the tree has 2^kBits cells, and masking
  // the child index keeps the last level's unused loads inside it. On x86-64
  // the loads go a level further ahead (see AheadStep).
  template <int kBits>
  NZA_HOT_INLINE uint32_t TreeSelect(uint32_t* probs) {
#if NZA_CMOV_ASM
    if constexpr (kBits >= 2) return TreeSelectAhead<kBits>(probs);
#endif
    constexpr uint32_t kCellMask = (1u << kBits) - 1;
    // The walk works on copies of the interval and the cursor, which stay in
    // registers where the object's members might not.
    Walk w{range_, code_, ptr_, 1, probs[1]};
    // The levels go two to a turn of the loop: faster than one, while fully
    // unrolled walks are slower again.
    int i = 0;
    if (kBits & 1) {
      TreeStep(probs, w, kCellMask);
      ++i;
    }
    for (; i < kBits; i += 2) {
      TreeStep(probs, w, kCellMask);
      TreeStep(probs, w, kCellMask);
    }
    range_ = w.range;
    code_ = w.code;
    ptr_ = w.ptr;
    return w.m - (1u << kBits);
  }

  // An 8-level bit tree in row (256 cells, node m at row[m]) whose levels set
  // in kSelectMask (bit d for the level with d bits above it) select by
  // conditional moves (or masks) and the others branch on their bit: for
  // values whose high bits are easy to guess and low bits are not. A level
  // that selects has both children of its node at hand and, when the next
  // level selects too, loads the four grandchildren, so its bit only picks
  // values already loaded; levels that branch load on the predicted path.
  template <uint32_t kSelectMask>
  NZA_HOT_INLINE uint32_t TreeMasked(uint32_t* row) {
    constexpr bool kSelectFirst = kSelectMask & 1;
    MaskedWalk w{range_, code_, ptr_, 1, row[1], kSelectFirst ? row[2] : 0, kSelectFirst ? row[3] : 0};
    MaskedStep<0, kSelectMask>(row, w);
    MaskedStep<1, kSelectMask>(row, w);
    MaskedStep<2, kSelectMask>(row, w);
    MaskedStep<3, kSelectMask>(row, w);
    MaskedStep<4, kSelectMask>(row, w);
    MaskedStep<5, kSelectMask>(row, w);
    MaskedStep<6, kSelectMask>(row, w);
    MaskedStep<7, kSelectMask>(row, w);
    range_ = w.range;
    code_ = w.code;
    ptr_ = w.ptr;
    return w.m - 256;
  }

  // A bit tree of numBits levels, entries from 1; returns the value.
  template <int kBits>
  NZA_HOT_INLINE uint32_t Tree(uint32_t* probs) {
    uint32_t m = 1;
    for (int i = 0; i < kBits; ++i) m = (m << 1) | Bit(probs[m]);
    return m - (1u << kBits);
  }

  RangeCoder& coder() { return rc_; }

  // The stream A read cursor: how far it moves over some symbols tells how
  // many bits they took.
  const uint8_t* Cursor() const { return ptr_; }

 private:
  // The state of one tree walk: interval, read cursor, node and its probability.
  struct Walk {
    uint32_t range;
    uint32_t code;
    uint8_t* ptr;
    uint32_t m;
    uint32_t prob;
  };

  // The decoder normalises before a bit: a range below 2^24 takes the next
  // byte of stream A.
  NZA_HOT_INLINE void Normalize(uint32_t& range, uint32_t& code, uint8_t*& ptr) {
    if (range < kTopValue) {
      range <<= 8;
      code = (code << 8) | *ptr++;
      if (ptr == end_) ptr = RefillAt(ptr);
    }
  }

  // The state of a TreeMasked walk: interval, cursor, node, the node's
  // probability and its children's.
  struct MaskedWalk {
    uint32_t range;
    uint32_t code;
    uint8_t* ptr;
    uint32_t m;
    uint32_t prob;
    uint32_t c0;
    uint32_t c1;
  };

  // Level kDepth of TreeMasked (node m has kDepth bits below its leading 1).
  template <int kDepth, uint32_t kSelectMask>
  NZA_HOT_INLINE void MaskedStep(uint32_t* row, MaskedWalk& w) {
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

  // One level of TreeSelect: decodes the bit of node m (whose probability is
  // prob), adapts it, and moves m and prob to the chosen child.
  NZA_HOT_INLINE void TreeStep(uint32_t* probs, Walk& w, uint32_t cellMask) {
    uint32_t range = w.range;
    uint32_t code = w.code;
    const uint32_t m = w.m;
    const uint32_t prob = w.prob;
    Normalize(range, code, w.ptr);
    uint32_t c0 = probs[(2 * m) & cellMask];
    const uint32_t c1 = probs[(2 * m + 1) & cellMask];
    uint32_t bound = (range >> kProbBits) * prob;
    uint32_t next = m;
    const uint32_t mask = SelectBit(range, bound, code, c0, c1, next);
    w.range = bound;
    w.code = code;
    probs[m] = NextProb(prob, mask);
    w.prob = c0;
    w.m = next;
  }

#if NZA_CMOV_ASM
  // The walk of TreeSelect with every level selected and the loads one level
  // further ahead: a node's probability and its children's (pair) are in
  // registers when its level starts, and the level loads its grandchildren,
  // so the chosen children are a conditional move away when the bit is known.
  // The loads of one level then have two levels' time, and the bit's chain
  // is the interval's arithmetic alone: with the children loaded only at
  // their parent's level, the load's latency on top of the arithmetic set
  // each level's pace. The last two levels load nothing, so only cells below
  // 2^kBits are read. (The pair is one 8-byte load: x86-64 is little-endian.)
  struct AheadWalk {
    uint32_t range;
    uint32_t code;
    uint8_t* ptr;
    uint32_t m;
    uint32_t prob;
    uint64_t pair;  // probs[2m] in the low half, probs[2m + 1] in the high half
  };

  template <int kBits>
  NZA_HOT_INLINE uint32_t TreeSelectAhead(uint32_t* probs) {
    AheadWalk w{range_, code_, ptr_, 1, probs[1], 0};
    std::memcpy(&w.pair, probs + 2, sizeof w.pair);
    int i = 0;
    if (kBits & 1) {
      AheadStep<true>(probs, w);
      ++i;
    }
    for (; i < kBits - 2; i += 2) {
      AheadStep<true>(probs, w);
      AheadStep<true>(probs, w);
    }
    AheadStep<false>(probs, w);
    AheadStep<false>(probs, w);
    range_ = w.range;
    code_ = w.code;
    ptr_ = w.ptr;
    return w.m - (1u << kBits);
  }

  // One level of TreeSelectAhead; with kLoad it loads the grandchildren
  // probs[4m .. 4m + 3] and keeps the chosen child's pair of them.
  template <bool kLoad>
  NZA_HOT_INLINE void AheadStep(uint32_t* probs, AheadWalk& w) {
    uint32_t range = w.range;
    uint32_t code = w.code;
    const uint32_t m = w.m;
    const uint32_t prob = w.prob;
    Normalize(range, code, w.ptr);
    uint32_t c0 = static_cast<uint32_t>(w.pair);
    const uint32_t c1 = static_cast<uint32_t>(w.pair >> 32);
    uint32_t bound = (range >> kProbBits) * prob;
    uint32_t next = m;
    uint32_t mask;
    if constexpr (kLoad) {
      uint64_t low;
      uint64_t high;
      std::memcpy(&low, probs + 4 * m, sizeof low);
      std::memcpy(&high, probs + 4 * m + 2, sizeof high);
      mask = SelectBitPair(range, bound, code, c0, c1, next, low, high);
      w.pair = low;
    } else {
      mask = SelectBit(range, bound, code, c0, c1, next);
    }
    w.range = bound;
    w.code = code;
    probs[m] = NextProb(prob, mask);
    w.prob = c0;
    w.m = next;
  }
#endif

  NZA_HOT_INLINE uint32_t NextByte() {
    const uint32_t b = *ptr_++;
    if (ptr_ == end_) Refill();
    return b;
  }

  NZA_HOT_INLINE uint32_t NextByteB() {
    const uint32_t b = *bPtr_++;
    if (bPtr_ == bEnd_) RefillB();
    return b;
  }

  // The refills are inlined around out-of-line fetches that see only the
  // RangeCoder: a call that took this object would keep all of it in memory.
  NZA_HOT_INLINE void RefillB() {
    FetchNextB(rc_);
    bPtr_ = rc_.bcPtr;
    bEnd_ = rc_.bcBuffer + rc_.bcSize;
  }

  // Refill for a cursor kept outside the object, which has reached the
  // chunk's end (the next chunk starts the buffer anew): returns the new cursor.
  NZA_HOT_INLINE uint8_t* RefillAt(uint8_t* /* at the end */) {
    Refill();
    return ptr_;
  }

  // The current chunk is used up: fetch the next one at once, as the
  // RangeCoder itself would.
  NZA_HOT_INLINE void Refill() {
    FetchNextA(rc_);
    ptr_ = rc_.rcPtr;
    end_ = rc_.rcBuffer + rc_.rcSize;
  }

  // Both streams' chunks are used up whole when these are called.
  NZA_NOINLINE static void FetchNextA(RangeCoder& rc) {
    rc.rcCount = rc.rcSize;
    rc.FetchA();
  }

  NZA_NOINLINE static void FetchNextB(RangeCoder& rc) {
    rc.bcCount = rc.bcSize;
    rc.FetchB();
  }

  RangeCoder& rc_;
  uint32_t range_;
  uint32_t code_;
  uint8_t* ptr_;
  uint8_t* end_;
  uint64_t bitBuffer_;  // the low bitCount_ bits are the next ones
  uint32_t bitCount_;
  uint8_t* bPtr_;
  uint8_t* bEnd_;
};

}  // namespace nza
