// Clock, console and pause through POSIX calls and the C library.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace nza::platform {

void StartProcess() {
  // A write beyond a file-size limit then fails with EFBIG, which the archive
  // writer reports, instead of killing the process.
  ::signal(SIGXFSZ, SIG_IGN);
}

void GetArguments(int*, char***) {}  // arguments arrive as the bytes that were given

uint64_t ClockMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Pause() {
  if (!::isatty(STDIN_FILENO)) return;
  std::fputs("Press Enter to continue . . . ", stdout);
  std::fflush(stdout);
  int c;
  do {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fflush(stdout);  // keep the two streams in order on a shared console
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void FlushOutput() { std::fflush(stdout); }

}  // namespace nza::platform
