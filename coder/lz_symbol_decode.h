// The pieces of an LZ symbol as the block decoder reads them, over the local
// decoder: the length, the distance of a new match, the repeat index. The
// block decoder (coder/lz_decoder.cpp) is built from these; tests that need
// the symbols rather than the bytes read them with the same functions.
// Format: doc/format.md, section 10.
#pragma once

#include <cstdint>

#include "coder/local_decoder.h"
#include "coder/slot_tables.h"
#include "coder/symbol_model.h"
#include "common/compiler.h"

namespace nza {

// A coded length L. After the escape bits any slot may follow, the escape
// slot as well (base 130 and 6 extra bits on top of the 129 of each escape
// bit). A corrupt stream can ask for an endless chain of escape bits: it
// stops as soon as L exceeds the largest window and gives kInvalidLength,
// which is larger than any window, so the copy bounds reject it.
NZA_HOT_INLINE uint32_t DecodeLen(LocalDecoder& d, uint32_t* lenSlot) {
  uint32_t L = 0;
  uint32_t slot = d.TreeSelect<4>(lenSlot);
  if (slot == kLenEscapeSlot) {
    do {
      L += kMaxPlainLen;
      if (L > kMaxWindowBytes) return kInvalidLength;
    } while (d.Bit(lenSlot[16]) == 0);
    slot = d.TreeSelect<4>(lenSlot);
  }
  L += kLenBase[slot];
  if (kLenBits[slot]) L += d.ReadBits(kLenBits[slot]);
  return L;
}

// The distance of a new match of coded length L: its own slot tree for L = 1
// and L = 2, one of four trees by length from L = 3 on.
NZA_HOT_INLINE uint32_t DecodeDistance(LocalDecoder& d, SymbolModel& m, uint32_t L) {
  uint32_t slot;
  if (L == 1) {
    slot = d.TreeSelect<3>(m.dist2Slot);
    return kDist2Base[slot] + (kDist2Bits[slot] ? d.ReadBits(kDist2Bits[slot]) : 0);
  }
  if (L == 2) {
    slot = d.TreeSelect<4>(m.dist3Slot);
    return kDist3Base[slot] + (kDist3Bits[slot] ? d.ReadBits(kDist3Bits[slot]) : 0);
  }
  slot = d.TreeSelect<6>(m.distSlot[(L < 6 ? L : 6) - 3]);
  return kDistBase[slot] + (kDistBits[slot] ? d.ReadBitsLong(kDistBits[slot]) : 0);
}

// The repeat index of a repeat match in symbol state s: two bits.
NZA_HOT_INLINE uint32_t DecodeRepIndex(LocalDecoder& d, SymbolModel& m, int32_t s) {
  const uint32_t hi = d.Bit(m.repIndex[s][1]);
  const uint32_t lo = d.Bit(m.repIndex[s][2 + hi]);
  return (hi << 1) | lo;
}

}  // namespace nza
