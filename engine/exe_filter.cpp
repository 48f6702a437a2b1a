// Format: doc/format.md, section 7.1.
#include "engine/exe_filter.h"

#include <bit>

#include "common/assertions.h"
#include "common/byte_load.h"

namespace nza {

namespace {

constexpr uint32_t kTargetMask = 0x1FFFFFF;  // targets are taken modulo 32 MB

// The first position from p to last whose byte is 0xE8 or 0xE9, or last + 1.
// Eight bytes are tested at a time while all eight are positions to test: a
// byte b is an opcode when (b & 0xFE) ^ 0xE8 is zero, and the lowest zero
// byte of a word is found exactly by the borrow test below.
inline uint32_t NextOpcode(const uint8_t* data, uint32_t p, uint32_t last) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  for (; p <= last && last - p >= 7; p += 8) {
    const uint64_t z = (LoadLE64(data + p) & (kOnes * 0xFE)) ^ (kOnes * 0xE8);
    const uint64_t zeroBytes = (z - kOnes) & ~z & (kOnes * 0x80);
    if (zeroBytes) return p + static_cast<uint32_t>(std::countr_zero(zeroBytes)) / 8;
  }
  while (p <= last && (data[p] & 0xFE) != 0xE8) ++p;
  return p;
}

}  // namespace

// Opcodes are tested at every p <= length - 6; after an opcode the next test
// is at p + 4, the operand's last byte. That byte is 0x00 or 0xFF in every
// convertible operand and after every conversion, so working in place tests
// the same positions in both directions. The operand's other bytes are never
// tested as opcodes.
void ExeEncode(uint8_t* data, uint32_t length) {
  if (length < 6) return;
  const uint32_t last = length - 6;
  for (uint32_t p = 0; p <= last;) {
    if ((data[p] & 0xFE) != 0xE8) {
      ++p;
      continue;
    }
    const uint32_t rel = LoadLE32(data + p + 1);
    // -0x1000000 <= rel <= 0xFFFFFF: the top byte is 0x00 or 0xFF.
    if (rel + 0x1000000u < 0x2000000u) StoreLE32(data + p + 1, PackTarget((p + 5 + rel + 0x1000000u) & kTargetMask));
    NZA_ASSERT(data[p + 4] == 0x00 || data[p + 4] == 0xFF || rel + 0x1000000u >= 0x2000000u);
    p += 4;
  }
}

void ExeDecode(uint8_t* data, uint32_t length) {
  if (length < 6) return;
  const uint32_t last = length - 6;
  for (uint32_t p = NextOpcode(data, 0, last); p <= last; p = NextOpcode(data, p, last)) {
    const uint32_t u = LoadLE32(data + p + 1);
    if (u + 0x1000000u < 0x2000000u) {
      const uint32_t rel = ((UnpackTarget(u) - (p + 5)) & kTargetMask) - 0x1000000u;
      StoreLE32(data + p + 1, rel);
      NZA_ASSERT(data[p + 4] == 0x00 || data[p + 4] == 0xFF);
    }
    p += 4;
  }
}

}  // namespace nza
