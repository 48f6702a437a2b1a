// Processor count, physical memory and scratch files through the system's
// own calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#if defined(__linux__)
#include <sched.h>
#endif

#include "platform/platform.h"

namespace nza::platform {

unsigned CoreCount() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

FileHandle CreateScratchFile() {
#if defined(O_TMPFILE)
  const int fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) return fd;
#endif
  // Where files without a name cannot be made: a named one, removed at once.
  std::string name = "/tmp/nza32-scratch-XXXXXX";
  const int named = ::mkstemp(name.data());
  if (named < 0) return kNoFile;
  ::unlink(name.c_str());
  return named;
}

}  // namespace nza::platform
