// The drivers' messages, formatted here and shown by whoever receives them.
#include "archive/report/driver_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace nza {

namespace {

// Runs vsnprintf twice: once with no buffer to measure, once to write. The first pass uses up
// args, so the second needs its own copy. A negative length, an encoding error, gives an empty
// text.
std::string Format(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  std::string text;
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n >= 0) {
    // One byte more for the terminator, cut off again below: "abc\n" measures 4, is written into 5
    // and ends as 4.
    text.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace

void DriverReport::Say(const char* format, ...) {
  if (!reporter) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  reporter->Message(text);
}

void DriverReport::Warn(const char* format, ...) {
  ++warnings;
  if (!reporter) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  reporter->Warning(text);
}

// Unlike Warn, this counts nothing: damaged is left to the caller.
void DriverReport::Damage(const DamageNote& note, const char* format, ...) {
  if (!reporter) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  reporter->Damage(note, text);
}

}  // namespace nza
