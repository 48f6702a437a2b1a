// Process start, clock, console and pause through the Win32 API and the C library.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace nza::platform {

namespace {

// The console handle behind a standard stream, or null when the stream goes
// to a file or a pipe. Looked up once: redirection does not change in a run.
HANDLE ConsoleOf(DWORD stream) {
  const HANDLE h = ::GetStdHandle(stream);
  DWORD mode = 0;
  return (h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode)) ? h : nullptr;
}

// Set by SendPrintToError: standard output carries data alone.
bool printToError = false;

HANDLE StdoutConsole() {
  static const HANDLE console = ConsoleOf(STD_OUTPUT_HANDLE);
  return console;
}

HANDLE StderrConsole() {
  static const HANDLE console = ConsoleOf(STD_ERROR_HANDLE);
  return console;
}

// Prints to a stream. On a console the text, UTF-8 like every name in the
// program, goes in as UTF-16, so the console shows the characters whatever its
// code page; files and pipes receive the UTF-8 bytes through the C library.
void PrintTo(std::FILE* stream, HANDLE console, const char* format, va_list args) {
  if (!console) {
    std::vfprintf(stream, format, args);
    return;
  }
  va_list again;
  va_copy(again, args);
  char small[1024];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  std::fflush(stream);  // whatever the C library still holds goes first
  std::wstring wide;
  if (!win32::ToWide(text, &wide)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // Older consoles take at most some 64 KB per call.
  constexpr size_t kPiece = 8192;
  for (size_t at = 0; at < wide.size(); at += kPiece) {
    const DWORD count = static_cast<DWORD>(std::min(kPiece, wide.size() - at));
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + at, count, &written, nullptr)) break;
  }
}

}  // namespace

void StartProcess() {
  // A drive without a medium fails quietly instead of opening a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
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
  if (printToError) PrintTo(stderr, StderrConsole(), format, args);
  else PrintTo(stdout, StdoutConsole(), format, args);
  va_end(args);
}

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fflush(stdout);  // keep the two streams in order on a shared console
  PrintTo(stderr, StderrConsole(), format, args);
  va_end(args);
}

void FlushOutput() { std::fflush(printToError ? stderr : stdout); }

void SendPrintToError() { printToError = true; }

}  // namespace nza::platform
