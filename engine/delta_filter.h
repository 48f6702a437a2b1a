// Channel delta filter: the bytes of a block are regrouped channel by channel
// (K interleaved channels) and replaced by their differences to the byte
// visited just before, the first against 0. Blocks under 512 bytes stay as
// they are.
// Format: doc/format.md, section 8.
#pragma once

#include <cstdint>

#include "engine/filter_set.h"

namespace nza {

constexpr uint32_t kDeltaMinLength = 512;

// Channel count of each delta block code 16..23.
inline constexpr uint32_t kDeltaChannels[8] = {1, 2, 3, 4, 8, 12, 16, 32};

// Both work in place through the scratch buffer. 0, or kErrNoMemory when the
// scratch buffer cannot be grown (data unchanged).
int DeltaEncode(FilterSet& filters, uint8_t* data, uint32_t n, uint32_t channels);
int DeltaDecode(FilterSet& filters, uint8_t* data, uint32_t n, uint32_t channels);

}  // namespace nza
