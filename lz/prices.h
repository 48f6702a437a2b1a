// Estimated costs of LZ symbols in 1/128 bit: exactly the bits the symbol
// encoders would code with the current probabilities, each priced through the
// SymbolModel's bit-price table; a direct bit costs 128.
//
// The direct functions (PriceLiteral .. PriceDistance) read the model on every
// call. PriceTables caches the length and distance-slot parts for as long as
// the probabilities do not change (one segment of the optimal parser) and
// gives the same sums.
// Format: not part of it; prices the symbols of doc/format.md, section 10.
#pragma once

#include <algorithm>
#include <cstdint>

#include "coder/slot_lookup.h"
#include "coder/slot_tables.h"
#include "coder/symbol_model.h"

namespace nza {

constexpr uint32_t kDirectBitCost = 128;

inline uint32_t BitCost(const SymbolModel& m, uint32_t bit, uint32_t p) {
  return m.price[bit ? (p >> 3) : ((4096 - p) >> 3)];
}

// Cost of an n-bit value through a bit tree (entries from 1, high bit first).
inline uint32_t TreeCost(const SymbolModel& m, const uint32_t* probs, int numBits, uint32_t value) {
  uint32_t cost = 0;
  uint32_t idx = 1;
  for (int i = numBits - 1; i >= 0; --i) {
    const uint32_t bit = (value >> i) & 1;
    cost += BitCost(m, bit, probs[idx]);
    idx = (idx << 1) | bit;
  }
  return cost;
}

inline uint32_t PriceLiteral(const SymbolModel& m, uint32_t s, uint8_t byte, int32_t prev) {
  const uint32_t* row = m.literalProbs + static_cast<uint32_t>(prev) * 256;
  return BitCost(m, 0, m.flags[s].isMatch) + TreeCost(m, row, 8, byte);
}

inline uint32_t PriceShortRep(const SymbolModel& m, uint32_t s) {
  const KindFlags& f = m.flags[s];
  return BitCost(m, 1, f.isMatch) + BitCost(m, 0, f.isNewMatch) + BitCost(m, 0, f.isLongRep);
}

// L = length - 1.
inline uint32_t PriceLength(const SymbolModel& m, uint32_t L) {
  uint32_t cost = 0;
  if (L > kMaxPlainLen) {
    cost += TreeCost(m, m.lenSlot, 4, kLenEscapeSlot);
    L -= 129;
    while (L > kMaxPlainLen) {
      cost += BitCost(m, 0, m.lenSlot[16]);
      L -= 129;
    }
    cost += BitCost(m, 1, m.lenSlot[16]);
  }
  const uint32_t k = LenSlotOf(L);
  return cost + TreeCost(m, m.lenSlot, 4, k) + kDirectBitCost * kLenBits[k];
}

// L = length - 1; d the true distance.
inline uint32_t PriceDistance(const SymbolModel& m, uint32_t L, uint32_t d) {
  if (L == 1) {
    const uint32_t k = Dist2SlotOf(d);
    return TreeCost(m, m.dist2Slot, 3, k) + kDirectBitCost * kDist2Bits[k];
  }
  if (L == 2) {
    const uint32_t k = Dist3SlotOf(d);
    return TreeCost(m, m.dist3Slot, 4, k) + kDirectBitCost * kDist3Bits[k];
  }
  const uint32_t k = DistSlotOf(d);
  return TreeCost(m, m.distSlot[(L < 6 ? L : 6) - 3], 6, k) + kDirectBitCost * kDistBits[k];
}

inline uint32_t PriceRepMatch(const SymbolModel& m, uint32_t length, uint32_t s, uint32_t k) {
  const KindFlags& f = m.flags[s];
  return BitCost(m, 1, f.isMatch) + BitCost(m, 0, f.isNewMatch) + BitCost(m, 1, f.isLongRep) +
         TreeCost(m, m.repIndex[s], 2, k) + PriceLength(m, length - 1);
}

inline uint32_t PriceMatch(const SymbolModel& m, uint32_t s, uint32_t length, uint32_t d) {
  const KindFlags& f = m.flags[s];
  return BitCost(m, 1, f.isMatch) + BitCost(m, 1, f.isNewMatch) + PriceLength(m, length - 1) +
         PriceDistance(m, length - 1, d);
}

// TreeCost of every value of an n-bit tree (n at most 6) at once: each node's
// cost is its parent's plus one bit, so every bit price is read once.
inline void AllTreeCosts(const SymbolModel& m, const uint32_t* probs, int numBits, uint32_t* out) {
  uint32_t node[128];
  node[1] = 0;
  const uint32_t leaves = 1u << numBits;
  for (uint32_t k = 1; k < leaves; ++k) {
    node[2 * k] = node[k] + m.bitPrice[0][probs[k]];
    node[2 * k + 1] = node[k] + m.bitPrice[1][probs[k]];
  }
  for (uint32_t v = 0; v < leaves; ++v) out[v] = node[leaves + v];
}

// The kind bits of every symbol in one state: the literal's flag, the three
// flags of a short repeat, the flags of a match, and a repeat match's flags
// with its index tree (all but the length).
struct StateCosts {
  uint32_t literalFlag;
  uint32_t shortRep;
  uint32_t matchFlags;
  uint32_t repMatch[4];
};

// Cached length, distance-slot and per-state kind prices for one set of probabilities.
struct PriceTables {
  StateCosts state[64];
  uint32_t length[kMaxPlainLen + 1];  // PriceLength(L) for L 1..129
  uint32_t escape;                    // tree cost of the escape slot
  uint32_t longBit0;
  uint32_t longBit1;
  uint32_t dist2[8];   // slot tree cost + extra bits, per slot
  uint32_t dist3[16];
  uint32_t dist[4][64];

  void Build(const SymbolModel& m) {
    for (uint32_t s = 0; s < 64; ++s) {
      const KindFlags& f = m.flags[s];
      StateCosts& c = state[s];
      const uint32_t isMatch1 = BitCost(m, 1, f.isMatch);
      c.literalFlag = BitCost(m, 0, f.isMatch);
      c.shortRep = isMatch1 + BitCost(m, 0, f.isNewMatch) + BitCost(m, 0, f.isLongRep);
      c.matchFlags = isMatch1 + BitCost(m, 1, f.isNewMatch);
      const uint32_t repFlags = isMatch1 + BitCost(m, 0, f.isNewMatch) + BitCost(m, 1, f.isLongRep);
      AllTreeCosts(m, m.repIndex[s], 2, c.repMatch);
      for (uint32_t k = 0; k < 4; ++k) c.repMatch[k] += repFlags;
    }
    uint32_t slotCost[16];
    AllTreeCosts(m, m.lenSlot, 4, slotCost);
    // Slots 0..14 cover L 1..129; the last one ends there.
    for (uint32_t k = 0; k < kLenEscapeSlot; ++k) {
      const uint32_t end = k + 1 < kLenEscapeSlot ? kLenBase[k + 1] : kMaxPlainLen + 1;
      const uint32_t c = slotCost[k] + kDirectBitCost * kLenBits[k];
      for (uint32_t L = kLenBase[k]; L < end; ++L) length[L] = c;
    }
    length[0] = 0;
    escape = slotCost[kLenEscapeSlot];
    longBit0 = BitCost(m, 0, m.lenSlot[16]);
    longBit1 = BitCost(m, 1, m.lenSlot[16]);
    AllTreeCosts(m, m.dist2Slot, 3, dist2);
    for (uint32_t k = 0; k < 8; ++k) dist2[k] += kDirectBitCost * kDist2Bits[k];
    AllTreeCosts(m, m.dist3Slot, 4, dist3);
    for (uint32_t k = 0; k < 16; ++k) dist3[k] += kDirectBitCost * kDist3Bits[k];
    for (uint32_t r = 0; r < 4; ++r) {
      AllTreeCosts(m, m.distSlot[r], 6, dist[r]);
      for (uint32_t k = 0; k < 64; ++k) dist[r][k] += kDirectBitCost * kDistBits[k];
    }
  }

  // The literal's price in state s: the flag, then the byte's eight bits
  // through the row of the previous byte, by bit and probability.
  uint32_t Literal(const SymbolModel& m, uint32_t s, uint8_t byte, int32_t prev) const {
    const uint32_t* row = m.literalProbs + static_cast<uint32_t>(prev) * 256;
    const uint16_t* bits = &m.bitPrice[0][0];
    const uint32_t v = 0x100u | byte;  // the node index of each step is v >> (8 - step)
    uint32_t cost = state[s].literalFlag;
    for (int k = 0; k < 8; ++k) cost += bits[(((v >> (7 - k)) & 1) << 12) + row[v >> (8 - k)]];
    return cost;
  }

  // L = length - 1.
  uint32_t Length(uint32_t L) const {
    if (L <= kMaxPlainLen) return length[L];
    uint32_t cost = escape + longBit1;
    L -= 129;
    while (L > kMaxPlainLen) {
      cost += longBit0;
      L -= 129;
    }
    return cost + length[L];
  }

  // L = length - 1; d the true distance.
  uint32_t Distance(uint32_t L, uint32_t d) const {
    if (L == 1) return dist2[QuickDist2Slot(d)];
    if (L == 2) return dist3[QuickDist3Slot(d)];
    return dist[(L < 6 ? L : 6) - 3][QuickDistSlot(d)];
  }
};

}  // namespace nza
