// Large zero-filled blocks: plain allocation on this system.
#include <cstdlib>

#include "platform/platform.h"

namespace nza::platform {

void* AllocateLarge(size_t bytes) { return std::calloc(bytes, 1); }

void FreeLarge(void* block) { std::free(block); }

}  // namespace nza::platform
