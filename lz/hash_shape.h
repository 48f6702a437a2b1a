// The size of the main hash table for a window and a number of ways: the
// engine settings and the tests size the match finder from this one rule.
// Format: not part of it; no table size is recorded in an archive.
#pragma once

#include <cstdint>

namespace nza {

// 2^bits buckets of `ways` entries for a window of dictSize bytes.
inline int32_t HashBitsFor(uint32_t dictSize, int32_t ways) {
  const uint32_t d = dictSize;
  int32_t bits;
  if (d <= 0x10000) bits = 16;
  else if (d <= 0x20000) bits = 17;
  else if (d <= 0x40000) bits = 18;
  else if (d <= 0x80000) bits = 19;
  else if (d <= 0x200000) bits = 21;  // 20 is never chosen
  else if (d <= 0x800000) bits = 22;
  else if (d <= 0x2000000) bits = 23;
  else if (d <= 0x8000000) bits = 24;
  else bits = 25;
  for (int64_t w = 1; w < ways && bits > 0; w *= 2) --bits;
  // Window bytes and hash entries are simply added, in 32-bit arithmetic.
  // A dictSize near or above the limit could never satisfy the test, so the
  // lowering stops at 0 bits instead of running on into negative shifts.
  while (bits > 0 && static_cast<uint32_t>(d + static_cast<uint32_t>(ways) * (1u << bits)) > 0x25800000u) --bits;
  return bits;
}

}  // namespace nza
