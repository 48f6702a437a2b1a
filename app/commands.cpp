#include "app/commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/console_reporter.h"
#include "app/messages.h"
#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "archive/read/file_info_list.h"
#include "archive/report/printable_name.h"
#include "archive/write/parallel_add.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza::app {

namespace {

double Seconds(uint64_t start) { return static_cast<double>(platform::ClockMilliseconds() - start) * 0.001; }

void PrintError(int code) { platform::Print(" Error occered number %d\n", code); }

// After an error line: the file that failed and the system's reason, when
// the system gave one.
void PrintReason(const ArchiveSession& session) {
  if (session.systemError == 0 || session.failedFile.empty()) return;
  platform::PrintError("%s: %s\n", PrintableName(session.failedFile).c_str(),
                       platform::SystemErrorText(session.systemError).c_str());
}

// The exit status of a run stopped by a signal: 128 + its number.
int InterruptedStatus() { return 128 + platform::InterruptSignal(); }

// A signal that came when the work was already done (or before anything
// was written): said, and the run ends as stopped.
int LateInterrupt(const std::string& what) {
  platform::PrintError("Interrupted: %s\n", what.c_str());
  return InterruptedStatus();
}

void ReportLock(const ArchiveSession& session, const std::string& archive) {
  if (session.lockRefused) {
    platform::PrintError("Error: %s is being written by another run (which holds its lock); nothing was changed\n",
                         PrintableName(archive).c_str());
  }
}

int StatusOf(int result, const DriverReport& report) {
  if (result < 0 || report.damaged) return kExitFailed;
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
// A create collects first: with nothing to store, an existing file at the
// archive path is left as it was.
int RunAdd(const RunOptions& options) {
  const uint64_t start = platform::ClockMilliseconds();
  ArchiveSession session;
  session.Configure(options.dictSize, options.level, options.filters);
  session.keepFileInfo = options.keepFileInfo;
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  // With -t the files are stored as several blocks compressed at once.
  ParallelReport parallel;
  const auto store = [&](std::vector<FileRecord> files) {
    if (!options.threadsGiven) return AddCollected(session, std::move(files), &report, !options.quiet);
    return AddCollectedParallel(session, std::move(files), &report, !options.quiet, options.threads, &parallel);
  };
  int n;
  bool driverRan = true;  // false: stopped before the driver wrote anything
  if (options.command == 'a') {
    const int opened = session.Open(options.archive);
    platform::PathStatus status;
    if (opened == kErrOpen && !session.lockRefused && !platform::GetPathStatus(options.archive, &status)) {
      // A new archive: collected first, as for a create, so that the file
      // this run makes is not met among its inputs.
      std::vector<FileRecord> files = CollectInputs(options.names, options.recursive, nullptr, &report, options.keepFileInfo);
      // Created only where no file exists: when another run creates it at
      // the same moment, this run appends to that one instead.
      int prepared = session.Create(options.archive, true);
      if (prepared == kErrCreate && !session.lockRefused && platform::GetPathStatus(options.archive, &status)) {
        prepared = session.Open(options.archive);
        if (prepared < 0) {
          ReportLock(session, options.archive);
          PrintError(prepared);
          PrintReason(session);
          return kExitFailed;
        }
      }
      if (session.lockRefused) {
        ReportLock(session, options.archive);
        PrintError(prepared);
        return kExitFailed;
      }
      n = store(std::move(files));
      if (n == kErrNotOpen && prepared == kErrInterrupted) {
        n = prepared;
        driverRan = false;
      }
      // Without any file to store the driver does not look at the archive; a
      // failed creation must still not pass as success.
      if (n >= 0 && prepared < 0) n = prepared;
    } else if (opened < 0) {
      ReportLock(session, options.archive);
      PrintError(opened);
      PrintReason(session);
      return kExitFailed;
    } else {
      n = options.threadsGiven ? AddFilesParallel(session, options.names, options.recursive, &report, !options.quiet,
                                                  options.threads, &parallel)
                               : AddFiles(session, options.names, options.recursive, &report, !options.quiet);
    }
  } else {
    platform::PathStatus status;
    const bool exists = platform::GetPathStatus(options.archive, &status);
    ExcludedFile archive;
    archive.size = status.size;
    const bool known = exists && platform::GetPathIdentity(options.archive, &archive.identity);
    std::vector<FileRecord> files =
        CollectInputs(options.names, options.recursive, known ? &archive : nullptr, &report, options.keepFileInfo);
    if (files.empty() && exists && status.kind != platform::PathKind::Directory) {
      platform::PrintError("Warning: nothing to store: %s is left as it was\n", PrintableName(options.archive).c_str());
      ++report.warnings;
      n = 0;
    } else {
      // The new archive is written beside the old one, which this run locks,
      // and takes its place only when it is complete.
      const int prepared = session.Replace(options.archive);
      if (session.lockRefused) {
        ReportLock(session, options.archive);
        PrintError(prepared);
        return kExitFailed;
      }
      driverRan = prepared != kErrInterrupted;
      n = driverRan ? store(std::move(files)) : prepared;
      if (n >= 0 && prepared < 0) n = prepared;
      if (n >= 0) {
        const int committed = session.Commit();
        if (committed == kErrInterrupted) {
          driverRan = false;  // the driver finished; the line is said below
          n = committed;
        } else if (committed < 0) {
          platform::PrintError("Error: the new archive could not take the place of %s; the old one is left as it "
                               "was\n",
                               PrintableName(options.archive).c_str());
          n = committed;
        }
      }
    }
  }
  if (options.threadsGiven) ReportThreads(parallel);
  const std::string archiveName = PrintableName(options.archive);
  const bool replaced = session.replacing && session.replacedExisted;
  session.Close();
  if (n == kErrInterrupted) {
    // The driver said what became of the archive; a run stopped before the
    // driver wrote anything says it here.
    if (!driverRan) {
      platform::PrintError(replaced ? "Interrupted: %s was left as it was before this run\n"
                                    : "Interrupted: %s was not made\n",
                           archiveName.c_str());
    }
    return InterruptedStatus();
  }
  const double seconds = Seconds(start);
  if (n >= 0) platform::Print("Compressed %d files, Time: %.1fs\n", n, seconds);
  else {
    PrintError(n);
    PrintReason(session);
  }
  if (platform::InterruptSignal() != 0) {
    if (n >= 0) return LateInterrupt(archiveName + " was already complete, with this run's files");
    return InterruptedStatus();
  }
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
  std::string outputDirectory;
  if (testMode) {
    // Nothing is written: there is no output directory, and -o is ignored.
  } else if (options.outputDirectoryGiven) {
    // -o names the directory; the last name argument is a pattern like the
    // others, even one that the rule below would take as the directory.
    outputDirectory = options.outputDirectory;
    std::vector<std::string> probe = patterns;
    if (!TakeOutputDirectory(&probe).empty()) {
      platform::PrintError("Note: extracting into %s (from -o); %s is taken as a pattern\n",
                           outputDirectory.c_str(), patterns.back().c_str());
    }
  } else {
    outputDirectory = TakeOutputDirectory(&patterns);
  }
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  if (patterns.empty()) {
    platform::PrintError("Warning: no pattern given, nothing selected (use '*' for every file)\n");
    ++report.warnings;
  }
  const int n = ExtractFiles(session, patterns, outputDirectory, testMode, &report,
                             options.threadsGiven ? options.threads : 0);
  session.Close();
  if (n == kErrInterrupted) return InterruptedStatus();
  const double seconds = Seconds(start);
  if (n < 0) {
    PrintError(n);
    PrintReason(session);
  } else if (testMode) {
    platform::Print(" Time: %.1fs. Tested %d file(s).\n", seconds, n);
  } else {
    platform::Print(" Time: %.1fs Extracted %d file(s).\n", seconds, n);
  }
  if (!testMode && platform::InterruptSignal() != 0) return LateInterrupt("the extraction was already complete");
  return StatusOf(n, report);
}

// l -v: one line per name with its kind, mode, size, time and CRC.
int RunDetailedList(const RunOptions& options) {
  ArchiveSession session;
  const int opened = session.Open(options.archive, false);
  std::vector<ListedEntry> entries;
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  const int listed = ListDetails(session, options.names, &entries, &report);
  session.Close();
  for (const ListedEntry& entry : entries) platform::Print("%s\n", FormatListedEntry(entry).c_str());
  platform::Print("%u files in total.\n", static_cast<unsigned>(entries.size()));
  const int failure = opened < 0 ? opened : listed < 0 ? listed : kOk;
  if (failure < 0) {
    platform::PrintError(" Error occered number %d\n", failure);
    PrintReason(session);
  }
  if (failure < 0 || report.damaged) return kExitFailed;
  return report.warnings ? kExitWarnings : kExitOk;
}

int RunList(const RunOptions& options) {
  if (options.verbose) return RunDetailedList(options);
  ArchiveSession session;
  const int opened = session.Open(options.archive, false);
  std::vector<std::string> names;
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  const int listed = ListFiles(session, options.names, &names, &report);
  session.Close();
  for (const std::string& name : names) platform::Print("%s\n", PrintableName(name).c_str());
  platform::Print("%u files in total.\n", static_cast<unsigned>(names.size()));
  // The listing itself stays as it is; the reason it is empty or cut short
  // goes to standard error and into the exit status.
  const int failure = opened < 0 ? opened : listed < 0 ? listed : kOk;
  if (failure < 0) {
    platform::PrintError(" Error occered number %d\n", failure);
    PrintReason(session);
    return kExitFailed;
  }
  return report.warnings ? kExitWarnings : kExitOk;
}

}  // namespace

int RunCommand(const RunOptions& options) {
  // The commands that write stop cleanly on SIGINT, SIGTERM and SIGHUP.
  if (options.command == 'a' || options.command == 'c' || options.command == 'x') {
    platform::InstallInterruptHandlers();
  }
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
      PrintExtensionUsage();
      return kExitOk;
    case ParseOutcome::InvalidCommand:
      platform::Print("Invalid command:\"%c\"\n", parsed.badChar);
      return kExitUsage;
    case ParseOutcome::UnknownFlag:
      platform::Print(" Unknown flag: '%c'\n", parsed.badChar);
      return kExitUsage;
    case ParseOutcome::EmptyOutputDirectory:
      platform::PrintError(" No directory after -o: write it attached, as in -oout. Type nza32 -h for help.\n");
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
