// A library preloaded into nza32 (LD_PRELOAD) by the interruption tests: it
// counts the calls that change files (write, ftruncate, fsync, rename and
// unlink on anything but the standard streams) and raises a signal at one
// of them, so that a kill can be placed at every step of a run.
//
//   NZA_HOOK_AT=N        raise the signal at the Nth call (before it is made)
//   NZA_HOOK_SIGNAL=S    the signal (default 9, SIGKILL)
//   NZA_HOOK_COUNT=PATH  at a normal exit, write the number of calls there
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<long> calls{0};

long EnvNumber(const char* name, long fallback) {
  const char* text = getenv(name);
  return text && *text ? strtol(text, nullptr, 10) : fallback;
}

void Step() {
  static const long at = EnvNumber("NZA_HOOK_AT", 0);
  static const int signal = static_cast<int>(EnvNumber("NZA_HOOK_SIGNAL", SIGKILL));
  const long n = calls.fetch_add(1) + 1;
  if (n == at) raise(signal);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void WriteCount() {
  const char* path = getenv("NZA_HOOK_COUNT");
  if (!path || !*path) return;
  FILE* f = fopen(path, "w");
  if (!f) return;
  fprintf(f, "%ld\n", calls.load());
  fclose(f);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2) Step();
  return real(fd, buffer, size);
}

int ftruncate(int fd, off_t size) {
  static const auto real = Next<int (*)(int, off_t)>("ftruncate");
  Step();
  return real(fd, size);
}

int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  Step();
  return real(fd);
}

int rename(const char* from, const char* to) {
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  Step();
  return real(from, to);
}

int unlink(const char* path) {
  static const auto real = Next<int (*)(const char*)>("unlink");
  Step();
  return real(path);
}

}  // extern "C"
