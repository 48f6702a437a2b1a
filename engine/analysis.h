// Classification of 8 KB pieces from their byte histogram.
// Format: doc/format.md, section 5 (the writer's choice of blocks).
#pragma once

#include <cstdint>

#include "common/data_kind.h"

namespace nza {

constexpr int kCostTableSize = 513;

// table[i] = floor(100 * log2(16 i + 8)) for i < 512, table[512] = 1300.
void BuildCostTable(int32_t* table);

// Kind of the first min(length, 8192) bytes of data.
DataKind Analyse(uint32_t length, const int32_t* costTable, const uint8_t* data);

// Index 0..4 of the channel distance 1, 2, 3, 4 or 8 that the n bytes show,
// or -1 when there is none.
int DetectChannels(const uint8_t* data, uint32_t n);

}  // namespace nza
