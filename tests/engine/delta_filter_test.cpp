/*
 * Checks DeltaEncode and DeltaDecode, which rewrite a block of interleaved channels in place,
 * against differences worked out by hand and by round trip. Both take a FilterSet whose scratch
 * buffer is obtained only when a block needs it, so one set can serve blocks of differing sizes
 * and channel counts.
 */
#include "engine/delta_filter.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/error_codes.h"
#include "tests/engine/engine_rig.h"

namespace nza {
namespace {

using test::Bytes;

TEST(DeltaFilter, TwoChannelLayout) {
  // a0 b0 a1 b1 ... becomes a0, a1 - a0, ..., then b0 - a_last, b1 - b0, ...
  FilterSet f;
  const Bytes in = test::RandomBytes(512, 21);
  Bytes b = in;
  ASSERT_EQ(DeltaEncode(f, b.data(), 512, 2), kOk);
  EXPECT_EQ(b[0], in[0]);
  EXPECT_EQ(b[1], static_cast<uint8_t>(in[2] - in[0]));
  EXPECT_EQ(b[2], static_cast<uint8_t>(in[4] - in[2]));
  EXPECT_EQ(b[256], static_cast<uint8_t>(in[1] - in[510]));
  EXPECT_EQ(b[257], static_cast<uint8_t>(in[3] - in[1]));
  EXPECT_EQ(b[511], static_cast<uint8_t>(in[511] - in[509]));
}

TEST(DeltaFilter, ShortBlocksStayUnfiltered) {
  FilterSet f;
  // 511 is the longest block left alone; the 512 bytes of the layout test above are already
  // filtered.
  for (uint32_t n : {6u, 511u}) {
    Bytes b = test::RandomBytes(n, n);
    const Bytes original = b;
    EXPECT_EQ(DeltaEncode(f, b.data(), n, 2), kOk);
    EXPECT_EQ(b, original);
    EXPECT_EQ(DeltaDecode(f, b.data(), n, 2), kOk);
    EXPECT_EQ(b, original);
  }
  EXPECT_EQ(f.scratch, nullptr);  // nothing was needed
}

TEST(DeltaFilter, RoundTripsEveryChannelCount) {
  FilterSet f;
  for (uint32_t k : kDeltaChannels)
    for (uint32_t n : {512u, 513u, 1000u, 8195u}) {
      // A frame is 4 bytes, so n / 4 + 1 frames always cover n: 513 gives 129 frames, 516 bytes,
      // cut to 513.
      const Bytes in = test::StereoPcm(n / 4 + 1, k + n);
      Bytes b(in.begin(), in.begin() + n);
      const Bytes original = b;
      ASSERT_EQ(DeltaEncode(f, b.data(), n, k), kOk);
      ASSERT_EQ(DeltaDecode(f, b.data(), n, k), kOk);
      EXPECT_EQ(b, original) << "channels " << k << " size " << n;
    }
  EXPECT_GE(f.scratchSize, 8195u);
}

}  // namespace
}  // namespace nza
