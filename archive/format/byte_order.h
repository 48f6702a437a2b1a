// Little-endian reading and writing of unaligned integers in byte arrays.
// Format: doc/format.md, the little-endian records of sections 1 to 3.
#pragma once

#include <cstdint>

namespace nza {

inline void PutLe(uint8_t* p, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace nza
