// archive/budget/: how much of the machine one run may take. The count of
// engines that fit in the memory share (this file), used by the
// several-thread writer and reader alike, and the bounds on what a reading
// run keeps of an archive's names and links (read_budget.h). It includes
// nothing of the archive layer.
//
// How many engines may run side by side: one per thread, each with its own
// window and tables, together within a share of the machine's memory.
#pragma once

#include <cstdint>

#include "engine/engine_settings.h"

namespace nza {

// The engines of one run together hold at most this share of physical memory.
constexpr uint64_t kMemoryShareDivisor = 2;  // one half

// What one compressing engine with these settings and window holds, with the
// driver's read buffer and queue of written chunks.
uint64_t CompressingBytes(EngineSettings settings, uint32_t dictSize, uint64_t queueBytes);
// What one decoding engine holds, with the queue of decoded pieces.
uint64_t DecodingBytes(uint32_t dictSize, uint32_t ioBufferSize, uint64_t queueBytes);

// wanted threads (0: one per core), lowered so that perThread bytes each stay
// within the share of physicalBytes (0: unknown, no lowering); at least 1.
unsigned ThreadsWithinMemory(unsigned wanted, uint64_t perThread, uint64_t physicalBytes);

}  // namespace nza
