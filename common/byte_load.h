// Unaligned loads from byte arrays, one name per meaning:
// - LoadNative: the host's own order. Only for comparing bytes (equal loads
//   mean equal bytes) and for finding the first difference (FirstDiffByte
//   knows the order).
// - LoadLE / StoreLE: little-endian values, whatever the host; for hashes
//   that must agree on every host and for values the format stores so.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace nza {

inline uint32_t LoadNative32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t LoadNative64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint32_t LoadLE16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }

inline uint32_t LoadLE32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    return LoadNative32(p);
  } else {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
}

inline uint64_t LoadLE64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    return LoadNative64(p);
  } else {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace nza
