// Format: doc/format.md, section 4 (window size).
#include "engine/engine_settings.h"

#include "lz/hash_shape.h"
#include "lz/level_table.h"

namespace nza {

// Member initialisers run first, so dictSize is already set when SetLevel derives hashBits from
// it.
EngineSettings::EngineSettings() { SetLevel(kDefaultLevel); }

void EngineSettings::SetLevel(uint8_t newLevel) {
  const LevelRow& row = LevelRowOf(IsUserLevel(newLevel) ? newLevel : kDefaultLevel);
  level = row.level;
  hashWays = row.hashWays;
  // Needs the hashWays just set; a later change to dictSize alone leaves hashBits stale.
  ComputeHashBits();
  useDeltaFilter = useTextFilter = useExeFilter = 1;
}

void EngineSettings::ComputeHashBits() { hashBits = HashBitsFor(dictSize, hashWays); }

}  // namespace nza
