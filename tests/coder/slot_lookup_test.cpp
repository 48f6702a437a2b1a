// The quick slot lookups give the slot of the plain forward scans for every
// value: all small values, every base and its neighbours, and values spread
// over the whole 32-bit range.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "coder/slot_lookup.h"
#include "coder/slot_tables.h"

namespace nza {
namespace {

std::vector<uint32_t> Probes() {
  std::vector<uint32_t> v;
  for (uint32_t d = 0; d < 70000; ++d) v.push_back(d);
  for (uint32_t b : kDistBase) {
    for (uint32_t x : {b - 1, b, b + 1}) v.push_back(x);
  }
  for (uint32_t k = 0; k < 32; ++k) {
    const uint32_t p = uint32_t{1} << k;
    for (uint32_t x : {p - 1, p, p + 1}) v.push_back(x);
  }
  uint32_t x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1664525u + 1013904223u;
    v.push_back(x >> (x & 31));
  }
  v.push_back(0xFFFFFFFFu);
  return v;
}

TEST(SlotLookup, AgreesWithForwardScans) {
  for (uint32_t d : Probes()) {
    ASSERT_EQ(QuickDistSlot(d), DistSlotOf(d)) << d;
    ASSERT_EQ(QuickDist2Slot(d), Dist2SlotOf(d)) << d;
    ASSERT_EQ(QuickDist3Slot(d), Dist3SlotOf(d)) << d;
  }
  for (uint32_t L = 0; L <= kMaxPlainLen; ++L) ASSERT_EQ(QuickLenSlot(L), LenSlotOf(L)) << L;
}

}  // namespace
}  // namespace nza
