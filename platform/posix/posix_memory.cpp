// Large zero-filled blocks through anonymous mappings, aligned to a huge page.
//
// Huge pages are asked for (MADV_HUGEPAGE) over a block's 2 MB pages (its last
// one too when more than half of it is used), but only while the system has
// free memory to spare: a hash table of a few MB then takes a handful of
// faults instead of one per 4 KB page, and its random reads miss the TLB far
// less (measured: a 1 MB input compressed at -m2 spent a third of its time
// faulting and zeroing an 8 MB table in small pages, and the compressor's
// small tables together in one huge page made 100 KB and 1 MB inputs 10%
// faster). Where memory is short, typically full of page
// cache, the kernel would make each first touch of a huge page wait while it
// reclaims and compacts memory (measured there: 3 to 12 ms per MB, growing
// with every thread faulting at once), so such a system gets small pages.
//
// A table is read before it is written; left to first touch, its pages would
// be mapped to the system's shared zero page and copied at the first write,
// and with several engines in one process every such copy stops the other
// threads for a TLB flush. AllocateTable therefore puts its pages in place
// before returning (MADV_POPULATE_WRITE, or writing zeros on a kernel without
// it): one pass of the kernel instead of a fault per page, and no copy later.
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

#include <cerrno>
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

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Huge pages only while free memory exceeds this margin plus four times the block.
constexpr uint64_t kFreeMargin = uint64_t{256} << 20;

// Free memory (not counting page cache) to spare for a block of `bytes`.
bool MemoryToSpare(size_t bytes) {
  struct sysinfo info;
  if (::sysinfo(&info) != 0) return false;
  const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  const uint64_t free = static_cast<uint64_t>(info.freeram) * unit;
  return free / 4 >= bytes && free - 4 * static_cast<uint64_t>(bytes) >= kFreeMargin;
}

// The huge pages of a block: its whole ones, and its last part when that is
// more than half a huge page (the mapping leaves room for it).
void AskHugePages(void* block, size_t bytes) {
  const size_t pages = (bytes + kHugePage / 2 - 1) & ~(kHugePage - 1);  // the block starts on a huge page boundary
  // Only a hint: without huge pages the block works the same, only slower.
  if (pages != 0 && MemoryToSpare(pages)) (void)::madvise(block, pages, MADV_HUGEPAGE);
}
#else
// Other systems decide about huge pages by their own policy.
void AskHugePages(void*, size_t) {}
#endif

uint8_t* Map(size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kHugePage - kHeader) return nullptr;
  // Mapped to whole huge pages, with one of slack so that the block can start
  // on a huge page boundary, and with room for the header in front of it.
  const size_t length = ((bytes + kHugePage - 1) & ~(kHugePage - 1)) + kHugePage + kHeader;
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t block = (start + kHeader + kHugePage - 1) & ~(kHugePage - 1);
  uint8_t* p = reinterpret_cast<uint8_t*>(block);
  const MappingHeader header{base, length};
  std::memcpy(p - sizeof(MappingHeader), &header, sizeof header);
  AskHugePages(p, bytes);
  return p;  // fresh anonymous pages read as zeros
}

}  // namespace

void* AllocateLarge(size_t bytes) { return Map(bytes); }

void* AllocateTable(size_t bytes) {
  uint8_t* p = Map(bytes);
  if (p == nullptr || bytes == 0) return p;
#if defined(MADV_POPULATE_WRITE)
  if (::madvise(p, bytes, MADV_POPULATE_WRITE) == 0) return p;
  if (errno == ENOMEM) {  // the memory is not there: fail now, not at a later touch
    FreeLarge(p);
    return nullptr;
  }
#endif
  std::memset(p, 0, bytes);  // a kernel without the request: written, a fault per page
  return p;
}

void FreeLarge(void* block) {
  if (block == nullptr) return;
  MappingHeader header;
  std::memcpy(&header, static_cast<uint8_t*>(block) - sizeof(MappingHeader), sizeof header);
  ::munmap(header.base, header.length);
}

}  // namespace nza::platform
