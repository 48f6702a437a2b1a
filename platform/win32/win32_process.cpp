// Process start, clock, console and pause through the Win32 API and the C library.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace nza::platform {

namespace {

UINT savedOutputCodePage = 0;

void RestoreConsoleCodePage() {
  if (savedOutputCodePage != 0) ::SetConsoleOutputCP(savedOutputCodePage);
}

}  // namespace

void StartProcess() {
  // A drive without a medium fails quietly instead of opening a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Names are printed as UTF-8; the console shows them as such while the
  // program runs, and gets its own code page back at exit.
  const UINT current = ::GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
    savedOutputCodePage = current;
    std::atexit(RestoreConsoleCodePage);
  }
}

void GetArguments(int* argc, char*** argv) {
  // The C library's argv is in the system code page, which cannot hold every
  // file name; the wide command line can. The converted copies live until exit.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(win32::ToUtf8(wide[i], wcslen(wide[i])));
  ::LocalFree(wide);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
}

uint64_t ClockMilliseconds() { return static_cast<uint64_t>(::GetTickCount64()); }

void Pause() {
  // Only a console can answer; with input from a file or a pipe there is no
  // one to press a key, and the run ends at once.
  DWORD mode = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // The command interpreter's own "pause": "Press any key to continue . . ."
  (void)std::system("pause");
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

void PrintError(const char* format, ...) {
  std::fflush(stdout);  // keep the two streams in order on a shared console
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void FlushOutput() { std::fflush(stdout); }

}  // namespace nza::platform
