// Blocks that carry bytes without LZ coding: the stored block (every byte as
// 8 direct bits) and the literal block (bytes range-coded with the literal
// table, decoder only).
// Format: doc/format.md, section 6.
#pragma once

#include <cstdint>

#include "coder/range_coder.h"
#include "coder/symbol_model.h"

namespace nza {

// Writes a block length as 5 direct bits (bits 20..16) and 16 bits (15..0).
inline void WriteBlockLength(RangeCoder& rc, uint32_t length) {
  rc.WriteBits(5, (length >> 16) & 0x1F);
  rc.WriteBits(16, length & 0xFFFF);
}

inline uint32_t ReadBlockLength(RangeCoder& rc) {
  const uint32_t high = rc.ReadBits(5);
  return (high << 16) | rc.ReadBits(16);
}

// Length, then the bytes as direct bits.
void EncodeStored(RangeCoder& rc, const uint8_t* data, uint32_t length);

// Reads a stored block into out (room for capacity bytes) and its length into
// *length. 0, or kErrDamaged when the recorded length exceeds capacity (then
// nothing is written to out).
int DecodeStored(RangeCoder& rc, uint8_t* out, uint32_t* length, uint32_t capacity);

// Reads a literal block: bytes decoded through rows 0..15 of the literal
// table, the row chosen by the high nibble of the previous byte (row 8 for the
// first). 0, or kErrDamaged when the recorded length exceeds capacity.
int DecodeLiteralBlock(SymbolModel& model, uint8_t* out, uint32_t* length, uint32_t capacity);

}  // namespace nza
