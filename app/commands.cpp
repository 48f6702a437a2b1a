#include "app/commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/messages.h"
#include "archive/archive_session.h"
#include "archive/drivers.h"
#include "archive/parallel_drivers.h"
#include "engine/error_codes.h"
#include "platform/platform.h"

namespace nza::app {

namespace {

double Seconds(uint64_t start) { return static_cast<double>(platform::ClockMilliseconds() - start) * 0.001; }

void PrintError(int code) { platform::Print(" Error occered number %d\n", code); }

int StatusOf(int result, const DriverReport& report) {
  if (result < 0) return kExitFailed;
  return report.warnings ? kExitWarnings : kExitOk;
}

// A run with -t that could not use every thread it was given for its blocks
// says why, on standard error.
void ReportThreads(const ParallelReport& parallel) {
  const unsigned usable = std::min<unsigned>(parallel.threadsWanted, parallel.blocks);
  if (parallel.threads < usable) {
    platform::PrintError("Note: %u threads instead of %u, to keep the engines within half of the memory\n",
                         parallel.threads, usable);
  }
}

// Create and append. An append creates the archive only when no file of that
// name exists; an existing file that is not a valid archive is left alone.
int RunAdd(const RunOptions& options) {
  const uint64_t start = platform::ClockMilliseconds();
  ArchiveSession session;
  session.Configure(options.dictSize, options.level, options.filters);
  int prepared;
  if (options.command == 'a') {
    prepared = session.Open(options.archive);
    platform::PathStatus status;
    if (prepared == kErrOpen && !platform::GetPathStatus(options.archive, &status)) {
      prepared = session.Create(options.archive);
    } else if (prepared < 0) {
      PrintError(prepared);
      return kExitFailed;
    }
  } else {
    prepared = session.Create(options.archive);
  }
  DriverReport report;
  int n;
  if (options.threadsGiven) {
    ParallelReport parallel;
    n = AddFilesParallel(session, options.names, options.recursive, options.threads, &report,
                         &parallel);
    ReportThreads(parallel);
  } else {
    n = AddFiles(session, options.names, options.recursive, &report);
  }
  // Without any file to store the driver does not look at the archive; a
  // failed creation must still not pass as success.
  if (n >= 0 && prepared < 0) n = prepared;
  session.Close();
  const double seconds = Seconds(start);
  if (n >= 0) platform::Print("Compressed %d files, Time: %.1fs\n", n, seconds);
  else PrintError(n);
  return StatusOf(n, report);
}

int RunExtract(const RunOptions& options, bool testMode) {
  const uint64_t start = platform::ClockMilliseconds();
  ArchiveSession session;
  session.Configure(options.dictSize, options.level, true);
  // Reading commands need no write access to the archive. A failed open
  // shows as kErrNotOpen from the driver.
  session.Open(options.archive, false);
  std::vector<std::string> patterns = options.names;
  const std::string outputDirectory = testMode ? std::string() : TakeOutputDirectory(&patterns);
  DriverReport report;
  const int n = ExtractFiles(session, patterns, outputDirectory, testMode, &report,
                             options.threadsGiven ? options.threads : 0);
  session.Close();
  const double seconds = Seconds(start);
  if (n < 0) PrintError(n);
  else if (testMode) platform::Print(" Time: %.1fs. Tested %d file(s).\n", seconds, n);
  else platform::Print(" Time: %.1fs Extracted %d file(s).\n", seconds, n);
  return StatusOf(n, report);
}

int RunList(const RunOptions& options) {
  ArchiveSession session;
  const int opened = session.Open(options.archive, false);
  std::vector<std::string> names;
  const int listed = ListFiles(session, options.names, &names);
  session.Close();
  for (const std::string& name : names) platform::Print("%s\n", name.c_str());
  platform::Print("%u files in total.\n", static_cast<unsigned>(names.size()));
  // The listing itself stays as it is; the reason it is empty or cut short
  // goes to standard error and into the exit status.
  const int failure = opened < 0 ? opened : listed < 0 ? listed : kOk;
  if (failure < 0) {
    platform::PrintError(" Error occered number %d\n", failure);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int RunCommand(const RunOptions& options) {
  int status;
  switch (options.command) {
    case 'a':
    case 'c': status = RunAdd(options); break;
    case 'x': status = RunExtract(options, false); break;
    case 't': status = RunExtract(options, true); break;
    default: status = RunList(options); break;
  }
  platform::FlushOutput();
  if (options.pause) platform::Pause();
  return status;
}

int RunProgram(int argc, const char* const* argv) {
  PrintBanner();
  RunOptions options;
  const ParseResult parsed = ParseCommandLine(argc, argv, &options);
  switch (parsed.outcome) {
    case ParseOutcome::NoArguments:
      return kExitUsage;
    case ParseOutcome::Usage:
      PrintUsage();
      return kExitOk;
    case ParseOutcome::InvalidCommand:
      platform::Print("Invalid command:\"%c\"\n", parsed.badChar);
      return kExitUsage;
    case ParseOutcome::UnknownFlag:
      platform::Print(" Unknown flag: '%c'\n", parsed.badChar);
      return kExitUsage;
    case ParseOutcome::MissingArchive:
      platform::Print(" No archive file given. Type nza32 -h for help.\n");
      return kExitUsage;
    case ParseOutcome::Run:
      break;
  }
  return RunCommand(options);
}

}  // namespace nza::app
