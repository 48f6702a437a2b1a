#include "common/assertions.h"

#include <cstdlib>

#include "platform/platform.h"

namespace nza {

void AssertionFailed(const char* condition, const char* file, int line) {
  platform::PrintError("nza32: internal check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

}  // namespace nza
