// Residual coder of delta blocks: an order-1 model over bytes (row = previous
// byte of the block) with a token for runs of 11 to 130 copies of the previous
// byte. Flags, slots and bytes are range-coded; the block length and the
// slots' extra bits are direct bits.
// Format: doc/format.md, section 8.
#pragma once

#include <cstdint>

#include "coder/symbol_model.h"

namespace nza {

inline constexpr uint32_t kRunSlotBase[16] = {1, 2, 3, 4, 5, 6, 8, 10, 14, 18, 26, 34, 50, 66, 98, 130};
inline constexpr uint8_t kRunSlotBits[16] = {0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr uint32_t kRunOffset = 10;    // a run token of slot value r' repeats r' + 10 bytes
constexpr uint32_t kRunLongest = 130;  // the encoder's longest run

// Writes the block length and the tokens of n bytes. 0, or kErrNoMemory when
// the residual table cannot be created (nothing written then).
int ResidualEncode(SymbolModel& model, const uint8_t* data, uint32_t n);

// Reads the length into *n and the bytes into out (room for capacity bytes).
// 0; kErrDamaged for a length above capacity, a run token at the start of the
// block or a run past its end; kErrNoMemory when the residual table cannot be
// created. Nothing is written past out[capacity).
int ResidualDecode(SymbolModel& model, uint8_t* out, uint32_t* n, uint32_t capacity);

// ResidualDecode and then DeltaDecode with the given channel count (1 to 32)
// in one pass: the bytes are summed and stored at their places as they are
// decoded, with no second pass over the block and no scratch buffer. Same
// results and errors as ResidualDecode.
int ResidualDeltaDecode(SymbolModel& model, uint8_t* out, uint32_t* n, uint32_t capacity, uint32_t channels);

}  // namespace nza
