// Call-address filter for x86 code: the 32-bit operands of near calls and
// jumps (0xE8, 0xE9) within +-16 MB become targets counted from the block
// start, most significant bits first, so that calls of one function from many
// places give equal bytes. Both directions work in place and keep the length.
// Format: doc/format.md, section 7.1.
#pragma once

#include <cstdint>

namespace nza {

// Operand bytes of a converted 25-bit target v, as a little-endian word:
// bits 24..17, 16..9, 8..1 of v, then 0x00 when bit 0 is 1 and 0xFF when 0.
inline uint32_t PackTarget(uint32_t v) {
  const uint32_t t = ((((v >> 1) & 0xFF) | ((v & 1) << 8)) << 16) | (((v >> 9) & 0xFF) << 8) | (v >> 17);
  return t - 0x1000000u;
}

// Inverse of PackTarget for a word u whose (u + 0x1000000) is below 2^25.
inline uint32_t UnpackTarget(uint32_t u) {
  const uint32_t t = u + 0x1000000u;
  return (((t >> 8) & 0xFF) << 9) | (((t >> 16) & 0xFF) << 1) | ((t >> 24) & 1) | ((t & 0xFF) << 17);
}

void ExeEncode(uint8_t* data, uint32_t length);
void ExeDecode(uint8_t* data, uint32_t length);

}  // namespace nza
