#include "common/assertions.h"

#include <cstdio>

#include "platform/platform.h"

namespace nza {

// The library reports through return codes and its reporter; a broken
// invariant leaves nothing to report to, so its message goes straight to
// standard error before the abort.
void AssertionFailed(const char* condition, const char* file, int line) {
  char text[512];
  std::snprintf(text, sizeof text, "nza32: internal check failed: %s (%s:%d)\n", condition, file, line);
  platform::AbortWithMessage(text);
}

}  // namespace nza
