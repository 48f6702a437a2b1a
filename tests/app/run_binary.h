// Runs the built nza32 in a directory and captures what it prints.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace nza::test {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

#ifndef _WIN32

// Runs nza32 with the arguments in dir, standard input from /dev/null.
// prefix is shell text put before the command (for example "ulimit -f 64;").
inline RunResult RunNza(const std::string& dir, const std::vector<std::string>& args, const std::string& prefix = "") {
  // Captured beside the directory, so that patterns run in it never see them.
  const std::string outFile = dir + ".stdout";
  const std::string errFile = dir + ".stderr";
  std::string cmd = "cd " + ShellQuote(dir) + " && " + prefix + " " + ShellQuote(NZA_BINARY);
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += ShellQuote(a);
  }
  cmd += " >" + ShellQuote(outFile) + " 2>" + ShellQuote(errFile) + " </dev/null";
  const int raw = std::system(("/bin/sh -c " + ShellQuote(cmd)).c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFileText(outFile);
  r.err = ReadFileText(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return r;
}

#else  // Windows: through the command interpreter, cmd.exe

// Quotes one argument so that the program's command-line parsing gives it
// back unchanged: backslashes are literal except before a quote.
inline std::string ArgumentQuote(const std::string& s) {
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

// nza32.exe lies in the build directory, one level above the test binary;
// NZA_BINARY names it as the build machine sees it.
inline std::string NzaBinary() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    std::filesystem::path candidate = std::filesystem::path(path).parent_path().parent_path() / "nza32.exe";
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return NZA_BINARY;
}

// Text-mode output has CR LF line ends; gives back the program's own "\n".
inline std::string WithoutCarriageReturnsBeforeLineFeeds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  }
  return out;
}

// Runs nza32.exe with the arguments in dir, standard input from NUL. A shell
// prefix (ulimit, setpriv) has no Windows counterpart: the callers skip.
inline RunResult RunNza(const std::string& dir, const std::vector<std::string>& args, const std::string& prefix = "") {
  RunResult r;
  if (!prefix.empty()) return r;
  const std::string outFile = dir + ".stdout";
  const std::string errFile = dir + ".stderr";
  std::string cmd = "cd /d " + ArgumentQuote(dir) + " && " + ArgumentQuote(NzaBinary());
  for (const std::string& a : args) {
    cmd += ' ';
    cmd += ArgumentQuote(a);
  }
  cmd += " >" + ArgumentQuote(outFile) + " 2>" + ArgumentQuote(errFile) + " <NUL";
  // Under wine on a loaded machine the interpreter now and then fails to
  // start the program (std::system gives -1, or cmd.exe's 9009, and nothing
  // is printed, not even the banner that every run of nza32 prints): the
  // program did not run, so it is started again, up to three times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // cmd /c drops the outermost pair of quotes of the whole line.
    r.status = std::system(("\"" + cmd + "\"").c_str());
    r.out = WithoutCarriageReturnsBeforeLineFeeds(ReadFileText(outFile));
    r.err = WithoutCarriageReturnsBeforeLineFeeds(ReadFileText(errFile));
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    if (!((r.status == -1 || r.status == 9009) && r.out.empty())) break;
  }
  return r;
}

#endif

inline const char* kBanner =
    " NZA 3.2 Beta 2 File Compressor, Ver.2011.1.12 by Tolvan\n"
    " Warning:\n"
    "     This is a very immature and unstable version, only for testing.\n"
    " Contact maintainers@nza32.example if have problems.\n"
    " Type nza32 -h for help.\n";

}  // namespace nza::test
