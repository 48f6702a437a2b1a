// Two ways to the same CRC. Where the processor has a carry-less multiply
// (x86-64 with PCLMULQDQ, detected at run time), 64-byte steps fold four
// 128-bit lanes forward with multiplications by x^n mod P, then reduce to 32
// bits (Barrett). Everywhere else, and for the last bytes: sixteen bytes per
// step through sixteen tables (slicing by 16), whose lookups are independent.
// Tables are built at compile time.
#include "coder/crc32.h"

#include <array>

#include "common/byte_load.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NZA_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace nza {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][i] = c;
  }
  for (int s = 1; s < kSlices; ++s) {
    for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

// The register (not inverted) after the table steps over size bytes.
uint32_t SliceBy16(uint32_t c, const uint8_t* data, size_t size) {
  const auto& t = kTables;
  while (size >= kSlices) {
    const uint32_t a = LoadLE32(data) ^ c;
    const uint32_t b = LoadLE32(data + 4);
    const uint32_t d = LoadLE32(data + 8);
    const uint32_t e = LoadLE32(data + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
    data += kSlices;
    size -= kSlices;
  }
  while (size-- > 0) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
  return c;
}

#ifdef NZA_CRC_CLMUL
// Folding constants for the reflected polynomial P, all mod P: x^(4*128+32)
// and x^(4*128-32) (four lanes at once), x^(128+32) and x^(128-32) (one
// lane), x^64; and for the Barrett step P itself and floor(x^64 / P).
#define NZA_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

NZA_CLMUL_TARGET inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x moved forward by the distance that k stands for, plus next.
NZA_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

NZA_CLMUL_TARGET uint32_t FoldClmul(uint32_t c, const uint8_t* data, size_t blocks16) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(Load128(data), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = Load128(data + 16), x3 = Load128(data + 32), x4 = Load128(data + 48);
  data += 64;
  blocks16 -= 4;
  for (; blocks16 >= 4; blocks16 -= 4, data += 64) {
    x1 = Fold(x1, k1k2, Load128(data));
    x2 = Fold(x2, k1k2, Load128(data + 16));
    x3 = Fold(x3, k1k2, Load128(data + 32));
    x4 = Fold(x4, k1k2, Load128(data + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; blocks16 > 0; --blocks16, data += 16) x1 = Fold(x1, k3k4, Load128(data));
  // 128 to 64 bits, appending the 32 zero bits of the CRC's definition.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
  // Barrett reduction to 32 bits.
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(q, poly, 0x00));
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
  uint32_t c = ~crc;
#ifdef NZA_CRC_CLMUL
  if (size >= 64 && HasClmul()) {
    const size_t blocks = size / 16;
    c = FoldClmul(c, data, blocks);
    data += blocks * 16;
    size -= blocks * 16;
  }
#endif
  return ~SliceBy16(c, data, size);
}

}  // namespace nza
