// Constant slot tables of the LZ symbol coder: length slots, and the distance
// slots for matches of length 2, of length 3 and of length 4 and more.
// A value's slot is the last slot whose base does not exceed it.
// Format: doc/format.md, section 10.
#pragma once

#include <cstdint>

namespace nza {

// Lengths are coded as L = length - 1. Slots 0..14 cover L 1..129; 15 is the escape.
inline constexpr uint32_t kLenBase[16] = {1, 2, 3, 4, 5, 6, 8, 10, 14, 18, 26, 34, 50, 66, 98, 130};
inline constexpr uint8_t kLenBits[16] = {0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr uint32_t kLenEscapeSlot = 15;
constexpr uint32_t kMaxPlainLen = 129;  // largest L without the escape

// Matches of length 2 (L = 1): distances 1..63.
inline constexpr uint32_t kDist2Base[8] = {1, 2, 3, 4, 6, 8, 16, 32};
inline constexpr uint8_t kDist2Bits[8] = {0, 0, 0, 1, 1, 3, 4, 5};

// Matches of length 3 (L = 2): distances 1..2047; 2047 is the end marker.
inline constexpr uint32_t kDist3Base[16] = {1, 2, 4, 8, 16, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024};
inline constexpr uint8_t kDist3Bits[16] = {0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 10};

// Matches of length 4 and more (L >= 3).
inline constexpr uint32_t kDistBase[64] = {
    1,         2,         3,         4,        6,        8,        10,       12,
    16,        20,        24,        28,       36,       44,       52,       60,
    76,        92,        108,       124,      156,      188,      252,      316,
    444,       572,       828,       1084,     1596,     2108,     3132,     4156,
    6204,      8252,      12348,     16444,    24636,    32828,    49212,    65596,
    98364,     131132,    196668,    262204,   393276,   524348,   786492,   1048636,
    1572924,   2097212,   3145788,   4194364,  6291516,  8388668,  12582972, 16777276,
    25165884,  33554492,  50331708,  67108924, 100663356, 134217788, 201326652, 268435516};
inline constexpr uint8_t kDistBits[64] = {
    0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,
    4,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11,
    11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19,
    19, 20, 20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 28};

constexpr uint32_t kEndMarkerDist = 2047;
constexpr uint32_t kEndMarkerLen = 2;  // coded L of the end marker (a match of 3 bytes)
constexpr uint32_t kMaxDistance = 536870911;
// The largest window; no copy can be longer.
constexpr uint32_t kMaxWindowBytes = 0x20000000;
// What the length decoder returns for a length no valid stream holds. L + 1
// still fits 32 bits, and it exceeds every window, so copies reject it.
constexpr uint32_t kInvalidLength = 0x40000000;

inline uint32_t LenSlotOf(uint32_t L) {  // L in 1..129
  uint32_t s = 0;
  while (s + 1 < 15 && kLenBase[s + 1] <= L) ++s;
  return s;
}

inline uint32_t Dist2SlotOf(uint32_t d) {
  uint32_t s = 0;
  while (s + 1 < 8 && kDist2Base[s + 1] <= d) ++s;
  return s;
}

inline uint32_t Dist3SlotOf(uint32_t d) {
  uint32_t s = 0;
  while (s + 1 < 16 && kDist3Base[s + 1] <= d) ++s;
  return s;
}

inline uint32_t DistSlotOf(uint32_t d) {
  uint32_t s = 0;
  while (s + 1 < 64 && kDistBase[s + 1] <= d) ++s;
  return s;
}

}  // namespace nza
