// One bit of a bit tree decoded without a branch on its value.
//
// Coded bits are hard to guess, so the tree walks that pay for it choose the
// next interval, code, node and child probabilities by conditional moves
// instead of branching on the bit. Compilers do not reliably produce these
// from plain code (they turn selects back into branches), so on x86-64 with
// GCC or Clang they are written out; elsewhere the same selections are made
// with masks (NZA_CMOV_ASM, common/compiler.h).
// Format: doc/format.md, section 11.
#pragma once

#include <cstdint>

#include "coder/range_coder.h"
#include "common/compiler.h"

namespace nza {

// Decodes the bit whose share of range is bound (a 1 takes the lower part).
// Afterwards bound is the new range, code the new code, c0 the probability of
// the chosen child (c1 for a 1) and node has the bit appended. Returns the
// bit's mask: all ones for a 1.
NZA_HOT_INLINE uint32_t SelectBit(uint32_t range, uint32_t& bound, uint32_t& code, uint32_t& c0, uint32_t c1,
                                  uint32_t& node) {
#if NZA_CMOV_ASM
  // One comparison: its carry is the bit. sbb makes the mask and adc
  // appends the bit to the node.
  const uint32_t rest = range - bound;
  const uint32_t codeRest = code - bound;
  uint32_t mask;
  asm("cmpl %[bound], %[code]\n\t"
      "cmovae %[rest], %[bound]\n\t"
      "cmovae %[codeRest], %[code]\n\t"
      "cmovb %[c1], %[c0]\n\t"
      "sbbl %[mask], %[mask]\n\t"
      "adcl %[node], %[node]"
      : [bound] "+&r"(bound), [code] "+&r"(code), [c0] "+&r"(c0), [mask] "=&r"(mask), [node] "+&r"(node)
      : [rest] "r"(rest), [codeRest] "r"(codeRest), [c1] "r"(c1)
      : "cc");
  return mask;
#else
  const uint32_t one = code < bound;
  const uint32_t mask = 0u - one;
  const uint32_t rest = range - bound;
  code -= bound & ~mask;
  bound = rest ^ ((rest ^ bound) & mask);
  c0 ^= (c0 ^ c1) & mask;
  node = (node << 1) | one;
  return mask;
#endif
}

// SelectBit that also picks between two 64-bit words in the same step: low
// stays for a 0 and becomes high for a 1 (the chosen child's own children,
// loaded before the bit is known).
NZA_HOT_INLINE uint32_t SelectBitPair(uint32_t range, uint32_t& bound, uint32_t& code, uint32_t& c0, uint32_t c1,
                                      uint32_t& node, uint64_t& low, uint64_t high) {
#if NZA_CMOV_ASM
  const uint32_t rest = range - bound;
  const uint32_t codeRest = code - bound;
  uint32_t mask;
  asm("cmpl %[bound], %[code]\n\t"
      "cmovae %[rest], %[bound]\n\t"
      "cmovae %[codeRest], %[code]\n\t"
      "cmovb %[c1], %[c0]\n\t"
      "cmovbq %[high], %[low]\n\t"
      "sbbl %[mask], %[mask]\n\t"
      "adcl %[node], %[node]"
      : [bound] "+&r"(bound), [code] "+&r"(code), [c0] "+&r"(c0), [low] "+&r"(low), [mask] "=&r"(mask),
        [node] "+&r"(node)
      : [rest] "r"(rest), [codeRest] "r"(codeRest), [c1] "r"(c1), [high] "r"(high)
      : "cc");
  return mask;
#else
  const uint32_t mask = SelectBit(range, bound, code, c0, c1, node);
  const uint64_t wide = 0u - static_cast<uint64_t>(mask & 1);
  low ^= (low ^ high) & wide;
  return mask;
#endif
}

}  // namespace nza
