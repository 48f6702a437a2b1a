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
  for (const auto& in : inputs) {
    Bytes b = in;
    ExeEncode(b.data(), static_cast<uint32_t>(b.size()));
    ExeDecode(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(b, in) << "size " << in.size();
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
