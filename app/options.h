// The command line of one run: command letter, options and arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nza::app {

constexpr uint32_t kMinDictSize = 32768;
constexpr uint32_t kMaxDictSize = 536870912;
constexpr uint32_t kDefaultDictSize = 0x2000000;

struct RunOptions {
  char command = 0;  // 'a', 'c', 'l', 'x' or 't'
  uint32_t dictSize = kDefaultDictSize;
  uint8_t level = 2;
  bool filters = true;
  bool pause = false;
  bool recursive = false;
  // c, a: CRC-32, mode, time, links, directories, hard links and owners; -i0
  // writes plain blocks, as before this was the default.
  bool keepFileInfo = true;
  bool verbose = false;       // -v: the detailed listing (l)
  bool quiet = false;            // -q: no progress lines
  bool update = false;           // -u: a appends only new or changed files
  bool keepExisting = false;     // -k: x never replaces an existing file
  bool outputDirectoryGiven = false;
  std::string outputDirectory;   // -oDIR, as OutputDirectoryOption gives it
  // -t#: threads for c and a (given: several blocks at once) and for x and t
  // (blocks decoded at once); 0 is one per core, as x and t use by default.
  bool threadsGiven = false;
  unsigned threads = 0;
  // -si[NAME] (c, a): standard input stored as one file named NAME ("stdin").
  bool fromStandardInput = false;
  std::string standardInputName;
  // -so (x): the selected files' bytes go to standard output, one after the
  // other; every message goes to standard error.
  bool toStandardOutput = false;
  std::string archive;  // "-" for l, x and t: the archive comes from standard input
  std::vector<std::string> names;
};

// The archive path that names standard input (l, x, t) and the name that
// -si stores without NAME.
constexpr const char* kStandardStream = "-";
constexpr const char* kDefaultStdinName = "stdin";

enum class ParseOutcome {
  Run,             // options filled in, a command to run
  NoArguments,     // nothing after the program name
  Usage,           // -h
  FullUsage,       // --help: the whole usage on standard output
  Version,         // --version or -V
  InvalidCommand,  // badChar holds the first character
  UnknownFlag,     // badChar holds the option letter
  MissingArchive,  // no archive path after the options
  EmptyOutputDirectory,  // -o without a directory attached
  ArchiveToPipe,   // "-" as the archive of c or a
  StdinNotHere,    // -si with a command other than c or a
  StdoutNotHere,   // -so with a command other than x
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Run;
  char badChar = 0;
};

// The dictionary size of a -d (unitShift 20) or -dk (unitShift 10) option
// whose number starts at text: optional blanks and sign, then decimal digits
// up to the first non-digit. Clamped to 32 KB .. 512 MB; any product over
// 512 MB, however large the number, gives 512 MB.
uint32_t ParseDictionarySize(const char* text, int unitShift);

// The thread count of a -t option whose number starts at text: decimal
// digits up to the first non-digit (none: 0, one per core), at most kMaxThreads.
constexpr unsigned kMaxThreads = 256;
unsigned ParseThreadCount(const char* text);

// Reads argv[1..argc-1] into options.
ParseResult ParseCommandLine(int argc, const char* const* argv, RunOptions* options);

// The output directory of a -o option: every '\\' turned into '/' and
// trailing separators dropped, so that an output path never holds a doubled
// '/'. The root alone becomes "/.": joined with a name it gives "/./name",
// never "//name", which Windows reads as a network path.
std::string OutputDirectoryOption(const char* text);

// For extraction: takes the last name argument as the output directory when
// its second character is ':' or its first is '/', removing it from names and
// turning every '\' in it into '/'. Empty when there is none.
std::string TakeOutputDirectory(std::vector<std::string>* names);

}  // namespace nza::app
