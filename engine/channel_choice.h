// The tree level's choice for a piece that the analysis takes for channel
// data: the delta filter, or LZ when the piece repeats the window enough.
// Format: not part of it; the writer's choice of blocks, doc/format.md, section 5.
#pragma once

#include <cstdint>

#include "lz/lz_compressor.h"

namespace nza {

// Whether LZ is estimated to code the n bytes at data (channel count
// channels) smaller than the delta filter and residual coder: the residual
// bytes' order-0 entropy against greedy window matches at a fixed price
// each and the order-0 entropy of the bytes they leave, against the
// residuals' order-0 entropy per byte lane of a sample.
bool ChannelPieceFavoursLz(const LzCompressor& lz, const uint8_t* data, uint32_t n, uint32_t channels);

}  // namespace nza
