// SIGINT, SIGTERM and SIGHUP as a flag the drivers poll: the handler only
// notes the first signal's number, so a run can stop where it is, take back
// what it wrote and leave with 128 + that number.
#include <signal.h>

#include <atomic>

#include "platform/platform.h"

namespace nza::platform {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteSignal(int number) {
  int none = 0;
  caught.compare_exchange_strong(none, number, std::memory_order_relaxed);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // reads and writes go on; the drivers poll the flag between them
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
}

int InterruptSignal() { return caught.load(std::memory_order_relaxed); }

void ClearInterrupt() { caught.store(0, std::memory_order_relaxed); }

void NoteInterrupt(int signal) { NoteSignal(signal); }

}  // namespace nza::platform
