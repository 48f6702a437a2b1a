// The drivers' messages, formatted here and printed by whoever receives them.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "archive/drivers.h"

namespace nza {

namespace {

// Formats in two passes: the first vsnprintf only measures, the second fills a string with room
// for the ending zero. The first pass uses up args, so the second reads a copy taken before it. A
// negative measure delivers nothing.
void Hand(void (*receiver)(const char*), const char* format, va_list args) {
  if (!receiver) return;
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n >= 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
    receiver(text.c_str());
  }
  va_end(again);
}

}  // namespace

void DriverReport::Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Hand(receiver, format, args);
  va_end(args);
}

void DriverReport::Warn(const char* format, ...) {
  // Counted even without a receiver, since Hand drops only the text.
  ++warnings;
  va_list args;
  va_start(args, format);
  Hand(receiver, format, args);
  va_end(args);
}

}  // namespace nza
