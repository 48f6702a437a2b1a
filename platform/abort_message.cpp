// The last message before an abort, the same on every platform.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace nza::platform {

void AbortWithMessage(const char* text) {
  std::fflush(stdout);  // what was printed before stays before it
  std::fputs(text, stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace nza::platform
