#include "engine/exe_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/engine_rig.h"

namespace nza {
namespace {

using test::Bytes;

TEST(ExeFilter, Vectors) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes want;
  };
  const Case cases[] = {
      // A call to the next instruction: target 5, offset by 16 MB.
      {"call next", {0xE8, 0, 0, 0, 0, 0x90}, {0xE8, 0x80, 0x00, 0x02, 0x00, 0x90}},
      {"jump next", {0xE9, 0, 0, 0, 0, 0x90}, {0xE9, 0x80, 0x00, 0x02, 0x00, 0x90}},
      // +16 MB is out of range, -16 MB is the lowest converted operand (target 5).
      {"operand 0x01000000 stays", {0xE8, 0, 0, 0, 1, 0x90}, {0xE8, 0, 0, 0, 1, 0x90}},
      {"operand 0xFF000000", {0xE8, 0, 0, 0, 0xFF, 0x90}, {0xE8, 0x00, 0x00, 0x02, 0x00, 0x90}},
      // 0x00FFFFFF: target 0xFFFFFF + 5 + 16 MB = 0x2000004 modulo 32 MB = 4.
      {"operand 0x00FFFFFF", {0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0x90}, {0xE8, 0x00, 0x00, 0x02, 0xFF, 0x90}},
      // The operand ends at the last byte: never tested.
      {"opcode at N - 5", {0x90, 0xE8, 0, 0, 0, 0}, {0x90, 0xE8, 0, 0, 0, 0}},
      {"block of 5", {0xE8, 0, 0, 0, 0}, {0xE8, 0, 0, 0, 0}},
      // The E8 right after E9 is operand; the converted last operand byte is not an opcode.
      {"E9 E8", {0xE9, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xE9, 0x80, 0x00, 0x76, 0x00, 0, 0, 0, 0, 0, 0, 0}},
      // An E8 four places after an opcode (last byte of an unconverted operand) is tested.
      {"E8 at p + 4", {0xE8, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0}, {0xE8, 0, 0, 0, 0xE8, 0x80, 0x00, 0x04, 0x00, 0}},
      // Displacement -16 at position 16: target 16 + 5 - 16 = 5.
      {"backward call",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x80, 0x00, 0x02, 0x00, 0}},
  };
  for (const auto& c : cases) {
    Bytes b = c.in;
    ExeEncode(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(b, c.want) << c.name;
    ExeDecode(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(b, c.in) << c.name;
  }
}

TEST(ExeFilter, PackAndUnpackAreInverse) {
  for (uint32_t v : {0u, 1u, 5u, 0x1000005u, 0x1FFFFFFu, 0x0ABCDEFu, 0x1555555u}) {
    const uint32_t u = PackTarget(v);
    EXPECT_LT(u + 0x1000000u, 0x2000000u) << v;  // last operand byte 0x00 or 0xFF
    EXPECT_EQ(UnpackTarget(u), v);
  }
}

// Any bytes come back; the length never changes. Dense E8/E9 data exercises
// the operand skipping, real code the common case.
TEST(ExeFilter, RoundTrips) {
  std::vector<Bytes> inputs;
  Bytes dense = test::RandomBytes(65536, 11);
  for (size_t i = 0; i < dense.size(); ++i) {
    if (i % 7 == 0) dense[i] = 0xE8 | (i & 1);
    if (i % 7 == 4) dense[i] = (i & 8) ? 0xFF : 0x00;
  }
  inputs.push_back(dense);
  inputs.push_back(test::RandomBytes(4099, 12));
  inputs.push_back(test::ExecutableCode(512 * 1024));
  for (uint32_t n = 0; n < 12; ++n) inputs.push_back(Bytes(n, 0xE8));
  // One opcode at every place of short blocks: the scan for the next opcode
  // must find it wherever it lies against its eight-byte steps and the end.
  for (uint32_t n = 6; n < 30; ++n) {
    for (uint32_t q = 0; q < n; ++q) {
      Bytes one(n, 0);
      one[q] = 0xE9;
      inputs.push_back(one);
    }
  }
  for (const auto& in : inputs) {
    Bytes b = in;
    ExeEncode(b.data(), static_cast<uint32_t>(b.size()));
    ExeDecode(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(b, in) << "size " << in.size();
  }
}

// The filter as a stream through an eight-byte delay window: an opcode four
// bytes behind the newest byte has its operand (the four newest bytes)
// converted before the next byte enters. Written out independently of the
// positional form, which must give the same bytes.
Bytes Streamed(const Bytes& in, bool encode) {
  Bytes out;
  uint64_t window = 0;  // oldest byte lowest
  uint32_t count = 0;
  uint32_t nextCheck = 5;
  uint8_t validMask = 0xFF;
  auto push = [&](uint8_t b) {
    const bool real = (validMask & 0x80) == 0;
    if (real) out.push_back(static_cast<uint8_t>(window));
    ++count;
    window = (window >> 8) | (static_cast<uint64_t>(b) << 56);
    validMask = static_cast<uint8_t>(validMask << 1);
  };
  for (uint8_t b : in) {
    const uint32_t low = static_cast<uint32_t>(window);
    if (count >= nextCheck && (low & 0xFE000000u) == 0xE8000000u) {
      nextCheck = count + 4;
      uint32_t operand = static_cast<uint32_t>(window >> 32);
      if (operand + 0x1000000u < 0x2000000u) {
        operand = encode ? PackTarget((count + operand + 0x1000000u) & 0x1FFFFFF)
                         : ((UnpackTarget(operand) - count) & 0x1FFFFFF) - 0x1000000u;
        window = (window & 0xFFFFFFFFu) | (static_cast<uint64_t>(operand) << 32);
      }
    }
    push(b);
  }
  while (validMask != 0xFF) {
    push(0);
    validMask = static_cast<uint8_t>(validMask + 1);
  }
  return out;
}

TEST(ExeFilter, StreamingFormAgrees) {
  for (uint32_t seed = 0; seed < 8; ++seed) {
    Bytes in = test::RandomBytes(3000 + seed * 7, 60 + seed);
    for (size_t i = 0; i < in.size(); ++i) {
      if (i % (5 + seed) == 0) in[i] = 0xE8 | (i & 1);
      if (i % (5 + seed) == 4) in[i] = (i & 2) ? 0xFF : 0x00;
    }
    in.erase(in.end() - seed % 6, in.end());  // shorter by 0..5 bytes
    Bytes positional = in;
    ExeEncode(positional.data(), static_cast<uint32_t>(positional.size()));
    ASSERT_EQ(Streamed(in, true), positional) << "seed " << seed;
    Bytes back = positional;
    ExeDecode(back.data(), static_cast<uint32_t>(back.size()));
    EXPECT_EQ(Streamed(positional, false), back) << "seed " << seed;
    EXPECT_EQ(back, in);
  }
}

TEST(ExeFilter, CallsToOneTargetBecomeEqual) {
  // Calls from different places to the same function give the same operand.
  Bytes b(4096, 0x90);
  const uint32_t target = 3000;
  for (uint32_t p : {100u, 700u, 2100u}) {
    b[p] = 0xE8;
    const uint32_t rel = target - (p + 5);
    for (int k = 0; k < 4; ++k) b[p + 1 + k] = static_cast<uint8_t>(rel >> (8 * k));
  }
  ExeEncode(b.data(), static_cast<uint32_t>(b.size()));
  EXPECT_EQ(Bytes(b.begin() + 101, b.begin() + 105), Bytes(b.begin() + 701, b.begin() + 705));
  EXPECT_EQ(Bytes(b.begin() + 101, b.begin() + 105), Bytes(b.begin() + 2101, b.begin() + 2105));
}

}  // namespace
}  // namespace nza
