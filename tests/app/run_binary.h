// Runs the built nza32 in a directory and captures what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/archive/test_files.h"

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

inline const char* kBanner =
    " NZA 3.2 Beta 2 File Compressor, Ver.2011.1.12 by Tolvan\n"
    " Warning:\n"
    "     This is a very immature and unstable version, only for testing.\n"
    " Contact maintainers@nza32.example if have problems.\n"
    " Type nza32 -h for help.\n";

}  // namespace nza::test
