// Large zero-filled blocks straight from the virtual memory manager: page
// aligned and zero-filled by the system.
#include <windows.h>

#include "platform/platform.h"

namespace nza::platform {

void* AllocateLarge(size_t bytes) {
  if (bytes == 0) bytes = 1;
  return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void FreeLarge(void* block) {
  if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace nza::platform
