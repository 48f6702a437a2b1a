// The per-thread catcher of printed text, the same on every platform.
#include <cstdio>

#include "platform/platform.h"

namespace nza::platform {

namespace {

// Keeps one catcher pointer per thread, so setting it in one thread leaves the others alone, and
// turns printf arguments into a string of whatever length they need.
thread_local OutputCatcher* catcher = nullptr;

}  // namespace

void CatchThreadOutput(OutputCatcher* c) { catcher = c; }

OutputCatcher* ThreadOutputCatcher() { return catcher; }

std::string FormatText(const char* format, va_list args) {
  // The first vsnprintf uses up args, so the second pass, for text of 512 bytes or more, reads
  // this copy.
  va_list again;
  va_copy(again, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace nza::platform
