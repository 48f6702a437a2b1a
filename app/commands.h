// The command flows of one run: each sets up an ArchiveSession, runs its
// driver, prints the result line and returns the process exit status.
#pragma once

#include "app/options.h"

namespace nza::app {

// Exit statuses of a run.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;     // missing or unknown command or option, no archive path
constexpr int kExitFailed = 2;    // the driver reported an error code
constexpr int kExitWarnings = 3;  // the command ran, but some files were not read or written in full

// Runs the parsed command (including the pause when asked) and returns the exit status.
int RunCommand(const RunOptions& options);

// The whole program: banner, parsing, the command. Returns the exit status.
int RunProgram(int argc, const char* const* argv);

}  // namespace nza::app
