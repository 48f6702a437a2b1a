// Copies of a match inside the LZ window.
//
// The result is always that of a byte-by-byte forward copy: a source behind
// the destination that overlaps it repeats its last bytes (a run), a source
// ahead of it reads the old bytes before they are overwritten. Exactly len
// bytes are written: the window bytes after the copy are older history that
// later matches may still refer to.
// Format: doc/format.md, section 9.
#pragma once

#include <cstdint>
#include <cstring>

namespace nza {

namespace window_copy_detail {

template <int kBytes>
struct Chunk {
  uint8_t b[kBytes];
};

// Two possibly overlapping pieces of kBytes, both loaded before either is
// stored; for kBytes <= len <= 2 * kBytes.
template <int kBytes>
inline void CopyPair(uint8_t* dst, const uint8_t* from, uint32_t len) {
  Chunk<kBytes> a;
  Chunk<kBytes> z;
  std::memcpy(&a, from, kBytes);
  std::memcpy(&z, from + len - kBytes, kBytes);
  std::memcpy(dst, &a, kBytes);
  std::memcpy(dst + len - kBytes, &z, kBytes);
}

}  // namespace window_copy_detail

// Source and destination do not overlap.
inline void CopyDisjoint(uint8_t* dst, const uint8_t* from, uint32_t len) {
  using window_copy_detail::CopyPair;
  if (len <= 16) {
    if (len >= 8) {
      CopyPair<8>(dst, from, len);
    } else if (len >= 4) {
      CopyPair<4>(dst, from, len);
    } else if (len >= 2) {
      CopyPair<2>(dst, from, len);
    } else if (len == 1) {
      *dst = *from;
    }
    return;
  }
  if (len <= 32) {
    CopyPair<16>(dst, from, len);
    return;
  }
  std::memcpy(dst, from, len);
}

inline void CopyMatch(uint8_t* dst, const uint8_t* from, uint32_t len) {
  if (from < dst) {
    const uintptr_t back = static_cast<uintptr_t>(dst - from);
    if (back >= len) {
      CopyDisjoint(dst, from, len);
    } else if (back == 1) {
      std::memset(dst, *from, len);
    } else if (back >= 8) {
      // Each 8-byte step reads only bytes at least 8 behind it, all final by
      // then; the last step may overlap the one before and rewrites the same
      // values.
      uint32_t k = 0;
      for (; k + 8 < len; k += 8) std::memcpy(dst + k, from + k, 8);
      std::memcpy(dst + len - 8, from + len - 8, 8);
    } else {
      for (uint32_t k = 0; k < len; ++k) dst[k] = from[k];
    }
    return;
  }
  if (static_cast<uintptr_t>(from - dst) >= len) {
    CopyDisjoint(dst, from, len);
  } else {
    std::memmove(dst, from, len);  // ahead and overlapping: old bytes first
  }
}

}  // namespace nza
