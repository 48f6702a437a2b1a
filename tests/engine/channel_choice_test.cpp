// The tree level's choice between the delta filter and LZ for channel pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/channel_choice.h"
#include "lz/level_table.h"
#include "tests/lz/lz_harness.h"

namespace nza {
namespace {

using lztest::Bytes;

// Two channels of slowly drifting values: what the delta filter is for.
Bytes Ramp(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u;
  uint8_t a = 0, c = 100;
  for (size_t i = 0; i < n; i += 2) {
    x = x * 1103515245u + 12345u;
    a = static_cast<uint8_t>(a + ((x >> 16) % 3));
    c = static_cast<uint8_t>(c + ((x >> 20) % 5) - 2);
    b[i] = a;
    if (i + 1 < n) b[i + 1] = c;
  }
  return b;
}

TEST(ChannelChoice, LzOnlyForPiecesTheWindowRepeats) {
  const Bytes seen = Ramp(60000, 1);
  const Bytes fresh = Ramp(8192, 2);
  struct Case {
    const char* name;
    const uint8_t* piece;
    bool lz;
  };
  const Case cases[] = {
      {"a piece the window holds already", seen.data() + 30000, true},
      {"a piece of new drifting values", fresh.data(), false},
  };
  lztest::MemoryStreams io;
  lztest::LzSide side;
  ASSERT_EQ(side.Start(io, 1, 0x20000, 1, 0x40000, true), 0);
  side.lz.LzEncode(seen.data(), static_cast<uint32_t>(seen.size()), kTreeLevel);
  for (const Case& c : cases) {
    EXPECT_EQ(ChannelPieceFavoursLz(side.lz, c.piece, 8192, 2), c.lz) << c.name;
  }
}

}  // namespace
}  // namespace nza
