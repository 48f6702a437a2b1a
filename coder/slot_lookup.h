// Slot lookups for the encoders and the price tables: the same slots as the
// forward scans of slot_tables.h (the last slot whose base does not exceed
// the value), found by starting the scan at the slot of the value's highest
// power of two, so that only a step or two remain.
// Format: doc/format.md, section 10.
#pragma once

#include <bit>
#include <cstdint>

#include "coder/slot_tables.h"

namespace nza {

namespace slotlookup {

// Start slots by bit width w of the value: the slot of 2^(w-1) (slot 0 for a
// value of 0), computed with the plain forward scan over n slots.
struct StartTable {
  uint8_t slot[33];
};

constexpr StartTable MakeStarts(const uint32_t* base, uint32_t n) {
  StartTable t{};
  for (uint32_t w = 0; w <= 32; ++w) {
    const uint64_t v = w == 0 ? 0 : (uint64_t{1} << (w - 1));
    uint32_t s = 0;
    while (s + 1 < n && base[s + 1] <= v) ++s;
    t.slot[w] = static_cast<uint8_t>(s);
  }
  return t;
}

inline constexpr StartTable kLenStarts = MakeStarts(kLenBase, 15);
inline constexpr StartTable kDist2Starts = MakeStarts(kDist2Base, 8);
inline constexpr StartTable kDist3Starts = MakeStarts(kDist3Base, 16);
inline constexpr StartTable kDistStarts = MakeStarts(kDistBase, 64);

inline uint32_t Find(const uint32_t* base, uint32_t n, const StartTable& starts, uint32_t v) {
  uint32_t s = starts.slot[std::bit_width(v)];
  while (s + 1 < n && base[s + 1] <= v) ++s;
  return s;
}

}  // namespace slotlookup

inline uint32_t QuickLenSlot(uint32_t L) { return slotlookup::Find(kLenBase, 15, slotlookup::kLenStarts, L); }
inline uint32_t QuickDist2Slot(uint32_t d) { return slotlookup::Find(kDist2Base, 8, slotlookup::kDist2Starts, d); }
inline uint32_t QuickDist3Slot(uint32_t d) { return slotlookup::Find(kDist3Base, 16, slotlookup::kDist3Starts, d); }
inline uint32_t QuickDistSlot(uint32_t d) { return slotlookup::Find(kDistBase, 64, slotlookup::kDistStarts, d); }

}  // namespace nza
