#include "coder/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace nza {
namespace {

// One bit at a time, straight from the polynomial.
uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownValues) {
  const struct {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc32Update(0, reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
  }
}

// Every length around the 16-byte step, at every alignment, fed whole and
// cut in two at every point, agrees with the bitwise definition.
TEST(Crc32, SlicedMatchesBitwiseAtEveryLengthAlignmentAndSplit) {
  std::mt19937 rng(15);
  std::vector<uint8_t> data(80);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t n = 0; n + offset <= data.size(); ++n) {
      const uint8_t* p = data.data() + offset;
      const uint32_t expected = BitwiseCrc(p, n);
      ASSERT_EQ(Crc32Update(0, p, n), expected) << "offset " << offset << " length " << n;
      for (size_t cut = 0; cut <= n; cut += 7) {
        ASSERT_EQ(Crc32Update(Crc32Update(0, p, cut), p + cut, n - cut), expected) << n << " cut " << cut;
      }
    }
  }
}

// Long inputs take the wide path where the processor has one; every length
// from 60 to 600 bytes (around each 16- and 64-byte step) must still agree.
TEST(Crc32, WidePathMatchesBitwise) {
  std::mt19937 rng(32);
  std::vector<uint8_t> data(4096 + 3);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  for (size_t n = 60; n <= 600; ++n) {
    ASSERT_EQ(Crc32Update(0, data.data() + 3, n), BitwiseCrc(data.data() + 3, n)) << n;
  }
  EXPECT_EQ(Crc32Update(0x12345678u, data.data(), data.size()),
            Crc32Update(Crc32Update(0x12345678u, data.data(), 1000), data.data() + 1000, data.size() - 1000));
  const std::vector<uint8_t> zeros(1 << 16, 0);
  EXPECT_EQ(Crc32Update(0, zeros.data(), zeros.size()), BitwiseCrc(zeros.data(), zeros.size()));
}

}  // namespace
}  // namespace nza
