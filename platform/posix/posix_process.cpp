// Clock, console and pause through POSIX calls and the C library.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace nza::platform {

namespace {

// Set by SendPrintToError: standard output carries data alone.
bool printToError = false;

std::FILE* PrintStream() { return printToError ? stderr : stdout; }

}  // namespace

void SendPrintToError() { printToError = true; }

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
  std::fputs("Press Enter to continue . . . ", PrintStream());
  std::fflush(PrintStream());
  int c;
  do {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(PrintStream(), format, args);
  va_end(args);
}

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fflush(stdout);  // keep the two streams in order on a shared console
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void FlushOutput() { std::fflush(PrintStream()); }

}  // namespace nza::platform
