#include "app/commands.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/console_reporter.h"
#include "app/messages.h"
#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "archive/collect/stdin_input.h"
#include "archive/read/file_info_list.h"
#include "archive/report/printable_name.h"
#include "archive/write/parallel_add.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza::app {

namespace {

bool IsPrintable(char c) { return c >= 0x20 && c < 0x7F; }

double Seconds(uint64_t start) { return static_cast<double>(platform::ClockMilliseconds() - start) * 0.001; }

void PrintError(int code) { platform::Print(" Error occered number %d\n", code); }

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

bool IsStandardStream(const std::string& path) { return path == kStandardStream; }

// A name "-" stores nothing unless a file of that name exists: standard input
// is stored with -si.
bool RefuseDashName(const RunOptions& options) {
  platform::PathStatus status;
  for (const std::string& name : options.names) {
    if (IsStandardStream(name) && !platform::GetPathStatus(name, &status)) {
      platform::PrintError(" '-' is not a file here: to store standard input use -si or -siNAME, as in "
                           "nza32 c -sidump.sql dump.nza (a file named '-' is given as ./-)\n");
      return true;
    }
  }
  return false;
}

// Opens the archive of a reading command: a file, or with "-" standard input.
int OpenForReading(ArchiveSession& session, const RunOptions& options) {
  if (!IsStandardStream(options.archive)) return session.Open(options.archive, false);
  const platform::FileHandle input = platform::StandardInput();
  if (platform::IsTerminal(input)) {
    platform::PrintError(" The archive '-' is standard input, which is a terminal: pipe or redirect an archive "
                         "into it, as in nza32 x - '*' < a.nza\n");
    return kErrOpen;
  }
  return session.OpenStream(input);
}

// Create and append. An append creates the archive only when no file of that
// name exists; an existing file that is not a valid archive is left alone.
// A create collects first: with nothing to store, an existing file at the
// archive path is left as it was.
int RunAdd(const RunOptions& options) {
  const uint64_t start = platform::ClockMilliseconds();
  if (RefuseDashName(options)) return kExitUsage;
  // -si: standard input is read to its end first, beside the archive.
  std::unique_ptr<StdinSpool> spool;
  if (options.fromStandardInput) {
    spool = std::make_unique<StdinSpool>();
    const char* why = "";
    if (!spool->Fill(DirectoryOf(options.archive), &why)) {
      platform::PrintError("Error: standard input not stored: %s\n", why);
      PrintError(kErrOpen);
      return kExitFailed;
    }
  }
  // The collected files, with standard input among them in its place.
  const auto withStdin = [&](std::vector<FileRecord> files) {
    if (!spool) return files;
    files.push_back(spool->Record(options.standardInputName, options.keepFileInfo));
    std::sort(files.begin(), files.end(), CollectedOrderLess);
    return files;
  };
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
  if (options.command == 'a') {
    const int opened = session.Open(options.archive);
    platform::PathStatus status;
    if (opened == kErrOpen && !session.lockRefused && !platform::GetPathStatus(options.archive, &status)) {
      // A new archive: collected first, as for a create, so that the file
      // this run makes is not met among its inputs.
      std::vector<FileRecord> files =
          withStdin(CollectInputs(options.names, options.recursive, nullptr, &report, options.keepFileInfo));
      // Created only where no file exists: when another run creates it at
      // the same moment, this run appends to that one instead.
      int prepared = session.Create(options.archive, true);
      if (prepared == kErrCreate && !session.lockRefused && platform::GetPathStatus(options.archive, &status)) {
        prepared = session.Open(options.archive);
        if (prepared < 0) {
          ReportLock(session, options.archive);
          PrintError(prepared);
          return kExitFailed;
        }
      }
      if (session.lockRefused) {
        ReportLock(session, options.archive);
        PrintError(prepared);
        return kExitFailed;
      }
      n = store(std::move(files));
      // Without any file to store the driver does not look at the archive; a
      // failed creation must still not pass as success.
      if (n >= 0 && prepared < 0) n = prepared;
    } else if (opened < 0) {
      ReportLock(session, options.archive);
      PrintError(opened);
      return kExitFailed;
    } else if (spool) {
      // As AddFiles collects: the archive is never its own input.
      ExcludedFile archive;
      const bool known = platform::GetFileIdentity(session.file, &archive.identity);
      if (known) archive.size = static_cast<uint64_t>(std::max<int64_t>(0, session.io.Seek(0, platform::SeekFrom::End)));
      n = store(withStdin(
          CollectInputs(options.names, options.recursive, known ? &archive : nullptr, &report, options.keepFileInfo)));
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
    std::vector<FileRecord> files = withStdin(
        CollectInputs(options.names, options.recursive, known ? &archive : nullptr, &report, options.keepFileInfo));
    if (files.empty() && exists && status.kind != platform::PathKind::Directory) {
      platform::PrintError("Warning: nothing to store: %s is left as it was\n", PrintableName(options.archive).c_str());
      ++report.warnings;
      n = 0;
    } else {
      // The archive is emptied only once this run holds its lock.
      const int prepared = session.Create(options.archive);
      if (session.lockRefused) {
        ReportLock(session, options.archive);
        PrintError(prepared);
        return kExitFailed;
      }
      n = store(std::move(files));
      if (n >= 0 && prepared < 0) n = prepared;
    }
  }
  if (options.threadsGiven) ReportThreads(parallel);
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
  OpenForReading(session, options);
  if (options.threadsGiven && (IsStandardStream(options.archive) || options.toStandardOutput)) {
    platform::PrintError("Note: one thread %s (-t is not used)\n",
                         IsStandardStream(options.archive) ? "reads an archive from standard input in one pass"
                                                           : "writes the files to standard output in order");
  }
  std::vector<std::string> patterns = options.names;
  std::string outputDirectory;
  if (testMode) {
    // Nothing is written: there is no output directory, and -o is ignored.
  } else if (options.toStandardOutput) {
    // Nothing goes to disk: every name argument is a pattern.
    if (options.outputDirectoryGiven) platform::PrintError("Note: -o is not used with -so\n");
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
                             options.threadsGiven ? options.threads : 0, options.toStandardOutput && !testMode);
  session.Close();
  const double seconds = Seconds(start);
  if (n < 0) PrintError(n);
  else if (testMode) platform::Print(" Time: %.1fs. Tested %d file(s).\n", seconds, n);
  else platform::Print(" Time: %.1fs Extracted %d file(s).\n", seconds, n);
  return StatusOf(n, report);
}

// l -v: one line per name with its kind, mode, size, time and CRC.
int RunDetailedList(const RunOptions& options) {
  ArchiveSession session;
  const int opened = OpenForReading(session, options);
  std::vector<ListedEntry> entries;
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  const int listed = ListDetails(session, options.names, &entries, &report);
  session.Close();
  for (const ListedEntry& entry : entries) platform::Print("%s\n", FormatListedEntry(entry).c_str());
  platform::Print("%u files in total.\n", static_cast<unsigned>(entries.size()));
  const int failure = opened < 0 ? opened : listed < 0 ? listed : kOk;
  if (failure < 0) platform::PrintError(" Error occered number %d\n", failure);
  if (failure < 0 || report.damaged) return kExitFailed;
  return report.warnings ? kExitWarnings : kExitOk;
}

int RunList(const RunOptions& options) {
  if (options.verbose) return RunDetailedList(options);
  ArchiveSession session;
  const int opened = OpenForReading(session, options);
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  // Each name is printed as its block is read: only one block's names are
  // held at a time.
  uint32_t listedNames = 0;
  const int listed = ListFiles(
      session, options.names,
      [&listedNames](const std::string& name) {
        platform::Print("%s\n", PrintableName(name).c_str());
        ++listedNames;
      },
      &report);
  session.Close();
  platform::Print("%u files in total.\n", static_cast<unsigned>(listedNames));
  // The listing itself stays as it is; the reason it is empty or cut short
  // goes to standard error and into the exit status.
  const int failure = opened < 0 ? opened : listed < 0 ? listed : kOk;
  if (failure < 0) {
    platform::PrintError(" Error occered number %d\n", failure);
    return kExitFailed;
  }
  return report.warnings ? kExitWarnings : kExitOk;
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
  // Parsing prints nothing: the banner still comes first, and with -so it
  // goes to standard error with every other line.
  RunOptions options;
  const ParseResult parsed = ParseCommandLine(argc, argv, &options);
  if (options.toStandardOutput) platform::SendPrintToError();
  PrintBanner();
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
      if (IsPrintable(parsed.badChar)) {
        platform::Print(" Unknown flag: '%c'\n", parsed.badChar);
      } else {
        // A byte that cannot be shown (a dash pasted as a typographic one,
        // say): its value, and what an option looks like.
        platform::Print(" Unknown flag: byte 0x%02x after '-', which is not a letter: options are '-' and an ASCII "
                        "letter, as in -m1. Type nza32 -h for help.\n",
                        static_cast<unsigned>(static_cast<unsigned char>(parsed.badChar)));
      }
      return kExitUsage;
    case ParseOutcome::ArchiveToPipe:
      platform::PrintError(" An archive cannot be written to a pipe ('-'): its header is rewritten when it is "
                           "complete. Name a file, as in nza32 c out.nza files; to store standard input use -si.\n");
      return kExitUsage;
    case ParseOutcome::StdinNotHere:
      platform::PrintError(" -si stores standard input with c or a; to read an archive from standard input give '-' "
                           "as the archive, as in nza32 x - '*' < a.nza\n");
      return kExitUsage;
    case ParseOutcome::StdoutNotHere:
      platform::PrintError(" -so writes extracted files to standard output with x, as in nza32 x -so a.nza '*'; "
                           "an archive is always written to a file\n");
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
