// Every adaptive probability of the LZ symbol coder, the literal and residual
// coders, the symbol history and the literal context, plus the bit-price table.
// The symbol encoders are the hot path and live here inline; the decoder
// reads symbols in coder/lz_decoder.cpp (its pieces: coder/lz_symbol_decode.h).
// Format: doc/format.md, sections 9 to 11.
#pragma once

#include <cstdint>

#include "coder/local_encoder.h"
#include "common/assertions.h"
#include "coder/range_coder.h"
#include "coder/slot_lookup.h"
#include "coder/slot_tables.h"

namespace nza {

struct KindFlags {
  uint32_t isMatch;
  uint32_t isNewMatch;
  uint32_t isLongRep;
};

constexpr int kLiteralRows = 257;     // rows 0..255 by previous byte, 256 = none
constexpr int kResidualRows = 256;
constexpr int32_t kNoPrevByte = 256;

// The four LZ symbol kinds, numbered as they enter `state` (two bits each).
// Every layer names a symbol's kind with these.
enum SymbolKind : uint8_t {
  kKindLiteral = 0,
  kKindMatch = 1,
  kKindShortRep = 2,
  kKindRepMatch = 3,
};

inline int32_t NextState(int32_t s, int32_t kind) { return ((s << 2) | kind) & 63; }

class SymbolModel {
 public:
  RangeCoder* coder = nullptr;
  KindFlags flags[64];          // isMatch, isNewMatch, isLongRep per state
  int32_t state = 0;
  uint32_t residualFlag = kProbInit;
  uint32_t residualSlot[16];
  uint32_t* literalProbs = nullptr;   // 257 x 256, heap, rows on 64-byte boundaries
  void* literalAlloc = nullptr;       // the allocation literalProbs lies in
  uint32_t* residualProbs = nullptr;  // 256 x 256, heap, created on first use
  uint32_t repIndex[64][4];
  uint32_t distSlot[4][64];
  uint32_t dist3Slot[16];
  uint32_t dist2Slot[8];
  uint32_t lenSlot[17];
  uint32_t price[512];
  // price[] by bit and probability, for the price sums that walk bit trees:
  // bitPrice[1][p] = price[p >> 3], bitPrice[0][p] = price[(4096 - p) >> 3]
  // (p = 0, which no probability reaches, takes price[511] there).
  uint16_t bitPrice[2][4096];
  int32_t prevByte = kNoPrevByte;

  SymbolModel() = default;
  SymbolModel(const SymbolModel&) = delete;
  SymbolModel& operator=(const SymbolModel&) = delete;
  ~SymbolModel() { Release(); }

  // Builds the price table and allocates the literal table once. 0 or kErrNoMemory.
  int InitTables();
  // All probabilities to 2048, state 0, prevByte none, residual table released.
  void Reset();
  // Frees the literal and residual tables.
  void Release();
  // Creates the residual table with every cell 2048 if it does not exist. 0 or kErrNoMemory.
  int EnsureResidualTable();

  uint32_t* LiteralRow(int32_t row) { return literalProbs + static_cast<uint32_t>(row) * 256; }

  // ---- encoders ----
  // Each symbol is coded with the interval in locals (see LocalEncoder): the
  // probabilities are 32-bit words like the coder's range, so through the
  // coder the compiler would reload the interval after every bit.
  inline void EncodeLiteral(uint8_t v) {
    const int32_t s = state;
    LocalEncoder enc(*coder);
    enc.Bit(flags[s].isMatch, 0);
    state = NextState(s, kKindLiteral);
    uint32_t* row = LiteralRow(prevByte);
    prevByte = v;
    enc.Tree<8>(row, v);
    enc.Store();
  }

  inline void EncodeShortRep() {
    const int32_t s = state;
    LocalEncoder enc(*coder);
    enc.Bit(flags[s].isMatch, 1);
    enc.Bit(flags[s].isNewMatch, 0);
    enc.Bit(flags[s].isLongRep, 0);
    enc.Store();
    state = NextState(s, kKindShortRep);
  }

  inline void EncodeRepMatch(uint32_t i, uint32_t L) {
    NZA_ASSERT(i <= 3 && L >= 1);
    const int32_t s = state;
    LocalEncoder enc(*coder);
    enc.Bit(flags[s].isMatch, 1);
    enc.Bit(flags[s].isNewMatch, 0);
    enc.Bit(flags[s].isLongRep, 1);
    enc.Bit(repIndex[s][1], i >> 1);
    enc.Bit(repIndex[s][2 + (i >> 1)], i & 1);
    EncodeLength(enc, L);
    enc.Store();
    state = NextState(s, kKindRepMatch);
  }

  inline void EncodeMatch(uint32_t d, uint32_t L) {
    const int32_t s = state;
    LocalEncoder enc(*coder);
    enc.Bit(flags[s].isMatch, 1);
    enc.Bit(flags[s].isNewMatch, 1);
    EncodeLength(enc, L);
    EncodeDistance(enc, d, L);
    enc.Store();
    state = NextState(s, kKindMatch);
  }

  inline void EncodeEndMarker() { EncodeMatch(kEndMarkerDist, kEndMarkerLen); }

  inline void EncodeLength(uint32_t L) {
    LocalEncoder enc(*coder);
    EncodeLength(enc, L);
    enc.Store();
  }

  inline void EncodeDistance(uint32_t d, uint32_t L) {
    LocalEncoder enc(*coder);
    EncodeDistance(enc, d, L);
    enc.Store();
  }

  // The same with the caller's interval; the direct bits go to stream B meanwhile.
  inline void EncodeLength(LocalEncoder& enc, uint32_t L) {
    if (L > kMaxPlainLen) {
      enc.Tree<4>(lenSlot, kLenEscapeSlot);
      const uint32_t z = (L - 130) / 129;
      for (uint32_t k = 0; k < z; ++k) enc.Bit(lenSlot[16], 0);
      enc.Bit(lenSlot[16], 1);
      L -= 129 * (z + 1);
    }
    const uint32_t slot = QuickLenSlot(L);
    enc.Tree<4>(lenSlot, slot);
    if (kLenBits[slot]) coder->WriteBitsLong(kLenBits[slot], L - kLenBase[slot]);
  }

  inline void EncodeDistance(LocalEncoder& enc, uint32_t d, uint32_t L) {
    // The tables' reach at each length (at length 3, 2047 is the end marker).
    NZA_ASSERT(L >= 1 && d >= 1);
    NZA_ASSERT(L != 1 || d <= kDist2Base[7] + (1u << kDist2Bits[7]) - 1);
    NZA_ASSERT(L != 2 || d <= kEndMarkerDist);
    NZA_ASSERT(d <= kMaxDistance);
    uint32_t slot;
    if (L == 1) {
      slot = QuickDist2Slot(d);
      enc.Tree<3>(dist2Slot, slot);
      if (kDist2Bits[slot]) coder->WriteBitsLong(kDist2Bits[slot], d - kDist2Base[slot]);
    } else if (L == 2) {
      slot = QuickDist3Slot(d);
      enc.Tree<4>(dist3Slot, slot);
      if (kDist3Bits[slot]) coder->WriteBitsLong(kDist3Bits[slot], d - kDist3Base[slot]);
    } else {
      slot = QuickDistSlot(d);
      enc.Tree<6>(distSlot[(L < 6 ? L : 6) - 3], slot);
      if (kDistBits[slot]) coder->WriteBitsLong(kDistBits[slot], d - kDistBase[slot]);
    }
  }
};

}  // namespace nza
