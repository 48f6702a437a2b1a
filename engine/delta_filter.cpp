// Format: doc/format.md, section 8.
#include "engine/delta_filter.h"

#include <cstring>

#include "common/error_codes.h"

namespace nza {

int DeltaEncode(FilterSet& filters, uint8_t* data, uint32_t n, uint32_t channels) {
  if (n < kDeltaMinLength) return kOk;
  if (filters.EnsureScratch(n) != kOk) return kErrNoMemory;
  const uint8_t* const in = filters.scratch;
  std::memcpy(filters.scratch, data, n);
  // prev carries over from one channel to the next, and DeltaDecode's sum does the same. With two
  // channels, bytes 10, 50, 12, 53 are visited as 10, 12, 50, 53 and become 10, 2, 38, 3.
  uint8_t prev = 0;
  uint32_t o = 0;
  for (uint32_t j = 0; j < channels; ++j) {
    for (uint32_t p = j; p < n; p += channels) {
      data[o++] = static_cast<uint8_t>(in[p] - prev);
      prev = in[p];
    }
  }
  return kOk;
}

int DeltaDecode(FilterSet& filters, uint8_t* data, uint32_t n, uint32_t channels) {
  // Must match the encoder's length test, since shorter blocks were left unfiltered.
  if (n < kDeltaMinLength) return kOk;
  if (filters.EnsureScratch(n) != kOk) return kErrNoMemory;
  const uint8_t* const in = filters.scratch;
  std::memcpy(filters.scratch, data, n);
  uint8_t sum = 0;
  uint32_t i = 0;
  for (uint32_t j = 0; j < channels; ++j) {
    for (uint32_t p = j; p < n; p += channels) {
      // Addition modulo 256 undoes the encoder's wrapped subtraction.
      sum = static_cast<uint8_t>(sum + in[i++]);
      data[p] = sum;
    }
  }
  return kOk;
}

}  // namespace nza
