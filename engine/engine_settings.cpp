// Format: doc/format.md, section 4 (window size).
#include "engine/engine_settings.h"

#include "lz/level_table.h"

namespace nza {

EngineSettings::EngineSettings() { SetLevel(kDefaultLevel); }

void EngineSettings::SetLevel(uint8_t newLevel) {
  const LevelRow& row = LevelRowOf(IsUserLevel(newLevel) ? newLevel : kDefaultLevel);
  level = row.level;
  hashWays = row.hashWays;
  ComputeHashBits();
  useDeltaFilter = useTextFilter = useExeFilter = 1;
}

void EngineSettings::ComputeHashBits() {
  const uint32_t d = dictSize;
  int32_t bits;
  if (d <= 0x10000) bits = 16;
  else if (d <= 0x20000) bits = 17;
  else if (d <= 0x40000) bits = 18;
  else if (d <= 0x80000) bits = 19;
  else if (d <= 0x200000) bits = 21;  // 20 is never chosen
  else if (d <= 0x800000) bits = 22;
  else if (d <= 0x2000000) bits = 23;
  else if (d <= 0x8000000) bits = 24;
  else bits = 25;
  for (int64_t ways = 1; ways < hashWays && bits > 0; ways *= 2) --bits;
  // Window bytes and hash entries are simply added, in 32-bit arithmetic.
  // A dictSize near or above the limit could never satisfy the test, so the
  // lowering stops at 0 bits instead of running on into negative shifts.
  while (bits > 0 && static_cast<uint32_t>(d + static_cast<uint32_t>(hashWays) * (1u << bits)) > 0x25800000u) --bits;
  hashBits = bits;
}

}  // namespace nza
