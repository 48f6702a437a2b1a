// Large zero-filled blocks through anonymous mappings, aligned to a huge page
// so that a system whose policy backs anonymous memory with transparent huge
// pages can do so. Huge pages are not requested (no MADV_HUGEPAGE): under the
// common "madvise" policy a request makes every first touch of a 2 MB page
// wait for the kernel to compact memory and clear the page, which measured 3
// to 12 ms per MB on a machine whose memory was full of page cache, many times
// what the fewer TLB misses save (2-5% of the coders' time), and it grew with
// every thread faulting at once (a four-thread create spent a third of its CPU
// time there).
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace nza::platform {

namespace {

constexpr size_t kHugePage = size_t{1} << 21;  // 2 MB, the usual huge page
constexpr size_t kHeader = 64;                 // room for the mapping's base and length before the block

struct MappingHeader {
  void* base;
  size_t length;
};

}  // namespace

void* AllocateLarge(size_t bytes) {
  if (bytes > SIZE_MAX - kHugePage - kHeader) return nullptr;
  // Mapped with a huge page of slack so that the block can start on a huge
  // page boundary, and with room for the header in front of it.
  const size_t length = bytes + kHugePage + kHeader;
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t block = (start + kHeader + kHugePage - 1) & ~(kHugePage - 1);
  uint8_t* p = reinterpret_cast<uint8_t*>(block);
  const MappingHeader header{base, length};
  std::memcpy(p - sizeof(MappingHeader), &header, sizeof header);
  return p;  // fresh anonymous pages read as zeros
}

void FreeLarge(void* block) {
  if (block == nullptr) return;
  MappingHeader header;
  std::memcpy(&header, static_cast<uint8_t*>(block) - sizeof(MappingHeader), sizeof header);
  ::munmap(header.base, header.length);
}

}  // namespace nza::platform
