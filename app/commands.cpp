#include "app/commands.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/console_reporter.h"
#include "app/messages.h"
#include "app/option_notes.h"
#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "archive/collect/stdin_input.h"
#include "archive/read/file_info_list.h"
#include "archive/collect/name_match.h"
#include "archive/report/printable_name.h"
#include "archive/write/parallel_add.h"
#include "archive/write/update_select.h"
#include "common/error_codes.h"
#include "platform/platform.h"

namespace nza::app {

namespace {

bool IsPrintable(char c) { return c >= 0x20 && c < 0x7F; }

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

// Whether an existing file may be replaced by a new archive: it is empty or
// begins with the archive's magic. Anything else is someone's data.
bool MayReplace(const std::string& path, const platform::PathStatus& status) {
  if (status.kind != platform::PathKind::File || status.size == 0) return true;
  const platform::FileHandle file = platform::OpenRead(path);
  if (file == platform::kNoFile) return true;  // Create tells why it cannot be written
  uint8_t magic[3] = {0, 0, 0};
  const int64_t n = platform::ReadBytes(file, magic, 3);
  platform::CloseFile(file);
  const ArchiveHeader fresh;
  return n == 3 && magic[0] == fresh.magic[0] && magic[1] == fresh.magic[1] && magic[2] == fresh.magic[2];
}

// Which patterns of l some listed name matches, told name by name as the
// listing goes.
class PatternUse {
 public:
  explicit PatternUse(const std::vector<std::string>& patterns) : patterns_(patterns), used_(patterns.size(), false) {}
  void Saw(const std::string& name) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (!used_[i] && MatchName(patterns_[i], name)) used_[i] = true;
    }
  }
  // The patterns that no name matched (the listing being whole).
  void WarnUnmatched(DriverReport* report) const {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (used_[i]) continue;
      const std::string& pattern = patterns_[i];
      const bool option = pattern.size() > 1 && pattern[0] == '-' && pattern.find_first_of("*?") == std::string::npos;
      report->Warn("Warning: %s: no file in the archive matches%s\n", PrintableName(pattern).c_str(),
                   option ? "; options go before the archive" : "");
    }
  }

 private:
  const std::vector<std::string>& patterns_;
  std::vector<bool> used_;
};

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

// a -u on an open archive: the collected files less those the archive holds
// unchanged, then stored as the run's block; with none left, nothing is
// written and the archive stays byte for byte as it was.
template <typename Store>
int AppendChanged(ArchiveSession& session, const RunOptions& options, DriverReport* report, const Store& store) {
  ExcludedFile self;  // the archive is never its own input
  const bool known = platform::GetFileIdentity(session.file, &self.identity);
  if (known) self.size = static_cast<uint64_t>(std::max<int64_t>(0, session.io.Seek(0, platform::SeekFrom::End)));
  std::vector<FileRecord> files =
      CollectInputs(options.names, options.recursive, known ? &self : nullptr, report, options.keepFileInfo);
  const size_t collected = files.size();
  UpdateCount count;
  const int kept = KeepChangedFiles(session, &files, &count);
  if (kept < 0) {
    platform::PrintError("Error: -u: the entries of %s cannot all be read, so what changed is unknown; nothing "
                         "was appended\n",
                         PrintableName(options.archive).c_str());
    return kept;
  }
  if (count.leftOut > 0) {
    platform::PrintError("Note: -u: %u unchanged file(s) left out, %u new or changed\n", count.leftOut,
                         count.changed);
  }
  if (count.sizeOnly > 0) {
    platform::PrintError("Note: -u: %u of them compared by size alone: their entries keep no time (written "
                         "without -i)\n",
                         count.sizeOnly);
  }
  if (count.changed == 0 && collected > 0) {
    platform::PrintError("Note: -u: nothing new to append; %s is left as it was\n",
                         PrintableName(options.archive).c_str());
  }
  return store(std::move(files));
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
  bool driverRan = true;  // false: stopped before the driver wrote anything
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
    } else if (options.update) {
      // Standard input is stored whatever the archive holds.
      n = AppendChanged(session, options, &report, [&](std::vector<FileRecord> files) { return store(withStdin(std::move(files))); });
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
    } else if (exists && !MayReplace(options.archive, status)) {
      platform::PrintError("Error: %s exists and is not an archive (it is not empty and does not begin with \"qvt\"); "
                           "nothing was changed\n",
                           PrintableName(options.archive).c_str());
      PrintError(kErrCreate);
      return kExitFailed;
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
  // Without a pattern every file is taken, as with '*' (ExtractFiles).
  const int n = ExtractFiles(session, patterns, outputDirectory, testMode, &report,
                             options.threadsGiven ? options.threads : 0, options.toStandardOutput && !testMode,
                             options.keepExisting);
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
  const int opened = OpenForReading(session, options);
  std::vector<ListedEntry> entries;
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  const int listed = ListDetails(session, options.names, &entries, &report);
  session.Close();
  if (opened >= 0 && listed >= 0) {
    PatternUse use(options.names);
    for (const ListedEntry& entry : entries) use.Saw(entry.name);
    use.WarnUnmatched(&report);
  }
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
  const int opened = OpenForReading(session, options);
  DriverReport report;
  ConsoleReporter console;
  report.reporter = &console;
  // Each name is printed as its block is read: only one block's names are
  // held at a time.
  uint32_t listedNames = 0;
  PatternUse use(options.names);
  const int listed = ListFiles(
      session, options.names,
      [&listedNames, &use](const std::string& name) {
        platform::Print("%s\n", PrintableName(name).c_str());
        use.Saw(name);
        ++listedNames;
      },
      &report);
  session.Close();
  if (opened >= 0 && listed >= 0) use.WarnUnmatched(&report);
  platform::Print("%u files in total.\n", static_cast<unsigned>(listedNames));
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
  // Parsing prints nothing: the banner still comes first, and with -so it
  // goes to standard error with every other line.
  RunOptions options;
  const ParseResult parsed = ParseCommandLine(argc, argv, &options);
  // The answers of --help and --version are all they print, as other tools do.
  if (parsed.outcome == ParseOutcome::FullUsage) {
    PrintFullUsage();
    return kExitOk;
  }
  if (parsed.outcome == ParseOutcome::Version) {
    PrintVersion();
    return kExitOk;
  }
  if (options.toStandardOutput) platform::SendPrintToError();
  PrintBanner();
  switch (parsed.outcome) {
    case ParseOutcome::NoArguments:
      return kExitUsage;
    case ParseOutcome::Usage:
      PrintUsage();
      PrintHelpNote();
      return kExitOk;
    case ParseOutcome::FullUsage:
    case ParseOutcome::Version:
      return kExitOk;  // answered above
    case ParseOutcome::InvalidCommand:
      platform::Print("Invalid command:\"%c\"\n", parsed.badChar);
      if (argc > 1 && (std::string(argv[1]) == "help" || std::string(argv[1]).rfind("--", 0) == 0)) {
        platform::PrintError(" The usage: nza32 --help (or nza32 -h)\n");
      }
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
  const std::vector<std::string> warnings = OptionWarnings(argc, argv, options.command);
  for (const std::string& warning : warnings) platform::PrintError("Warning: %s", warning.c_str());
  const int status = RunCommand(options);
  return status == kExitOk && !warnings.empty() ? kExitWarnings : status;
}

}  // namespace nza::app
