// Word filter for English text: frequent lower-case letter groups become the
// single byte codes 130..251, other bytes of 130 and above are escaped by 254,
// and the result is padded with spaces back to the run's length.
// Format: doc/format.md, section 7.2.
#pragma once

#include <cstdint>

#include "engine/filter_set.h"

namespace nza {

constexpr uint32_t kTextMinLength = 16384;

// Filters data in place. 1 when the filter applied (data holds the filtered
// bytes and padding), 0 when it declined (data unchanged), kErrNoMemory when
// the scratch buffer could not be grown (data unchanged).
int TextEncode(FilterSet& filters, uint8_t* data, uint32_t length);

// Expands the filtered bytes in data into exactly length bytes, in place.
// 0; kErrDamaged when the filtered bytes do not describe exactly length bytes
// (a group or an escape would pass the end), with data then left unspecified
// but nothing written past length; kErrNoMemory when the scratch buffer could
// not be grown.
int TextDecode(FilterSet& filters, uint8_t* data, uint32_t length);

// The same expansion from in (length filtered bytes) into out (room for
// length bytes); in and out must not overlap. 0 or kErrDamaged as above.
int TextExpand(const FilterSet& filters, const uint8_t* in, uint8_t* out, uint32_t length);

}  // namespace nza
