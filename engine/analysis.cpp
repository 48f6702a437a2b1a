#include "engine/analysis.h"

#include <cmath>

namespace nza {

void BuildCostTable(int32_t* table) {
  for (int i = 0; i < 512; ++i) table[i] = static_cast<int32_t>(std::floor(100.0 * std::log2(16.0 * i + 8.0)));
  table[512] = 1300;
}

}  // namespace nza
