// Ctrl-C, Ctrl-Break and the console's close, log-off and shut-down events
// as a flag the drivers poll (the POSIX form catches SIGINT, SIGTERM and
// SIGHUP): the handler notes the event as a signal number and lets the run
// stop where it is and take back what it wrote.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace nza::platform {

namespace {

std::atomic<int> caught{0};

BOOL WINAPI NoteEvent(DWORD event) {
  int number = 2;  // SIGINT: Ctrl-C and Ctrl-Break
  if (event == CTRL_CLOSE_EVENT) number = 1;  // SIGHUP: the console goes away
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) number = 15;  // SIGTERM
  int none = 0;
  caught.compare_exchange_strong(none, number);
  // The process ends as soon as a close handler returns: give the run a
  // moment to take back what it wrote and leave on its own.
  if (number != 2) ::Sleep(4000);
  return TRUE;
}

}  // namespace

void InstallInterruptHandlers() { ::SetConsoleCtrlHandler(NoteEvent, TRUE); }

int InterruptSignal() { return caught.load(); }

void ClearInterrupt() { caught.store(0); }

void NoteInterrupt(int signal) {
  int none = 0;
  caught.compare_exchange_strong(none, signal);
}

}  // namespace nza::platform
