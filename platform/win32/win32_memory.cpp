// Large zero-filled blocks straight from the virtual memory manager: always
// zero, aligned to the 64 KB allocation granularity, and returned whole on
// release. (Large pages need a privilege that ordinary users lack; plain pages
// are used.) A page read before it is written is given as a fresh zero page of
// the process's own, never shared, so a table needs no other preparation.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"

namespace nza::platform {

void* AllocateLarge(size_t bytes) {
  if (bytes == 0) bytes = 1;
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* AllocateTable(size_t bytes) { return AllocateLarge(bytes); }

void FreeLarge(void* block) {
  if (block) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace nza::platform
