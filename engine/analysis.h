// Classification of 8 KB pieces from their byte histogram.
#pragma once

#include <cstdint>

namespace nza {

enum DataKind : int {
  kShort = 1,
  kPlain = 2,
  kRandom = 3,
  kExecutable = 4,
  kDense = 8,
  kText = 10,
  kChannelsFirst = 16,  // 16 + k for channel distances 1, 2, 3, 4, 8
};

// table[i] = floor(100 * log2(16 i + 8)) for i < 512, table[512] = 1300.
void BuildCostTable(int32_t* table);

}  // namespace nza
