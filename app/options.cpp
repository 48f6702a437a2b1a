/*
 * Turns the argument vector into RunOptions in one pass from left to right: the command letter,
 * then arguments starting with '-', then the archive, then the names. Each option is written
 * straight into the caller's struct, so a repeated option overrides the earlier one and an early
 * return leaves the struct partly filled; it is complete only when the outcome is Run. Nothing is
 * printed here: errors go back as a ParseOutcome, with badChar for the offending letter.
 * TakeOutputDirectory is a separate step on the names that the parse collected.
 */
#include "app/options.h"

#include <algorithm>
#include <cstring>

namespace nza::app {

namespace {

// Spelled out instead of using isspace, whose answer depends on the locale and which is undefined
// for negative char values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The letters d, f, m, p and r count in either case; every later letter (i,
// k, o, q, t, u, v) only in lower case, so that upper case stays free.
char OptionLetter(char c) {
  const char lower = Lower(c);
  return (lower == 'd' || lower == 'f' || lower == 'm' || lower == 'p' || lower == 'r') ? lower : c;
}

}  // namespace

// No digits, a zero or a minus sign all give the 32 KB minimum.
uint32_t ParseDictionarySize(const char* text, int unitShift) {
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The number is only needed up to the point where its product passes the
  // maximum; beyond that it stays saturated, so no digit string overflows.
  const uint64_t limit = (static_cast<uint64_t>(kMaxDictSize) >> unitShift) + 1;
  uint64_t number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + static_cast<uint64_t>(*p - '0');
    // Capping after every digit keeps number * 10 small, and the shift below then fits easily in
    // 64 bits.
    if (number > limit) number = limit;
  }
  if (negative || number == 0) return kMinDictSize;
  const uint64_t bytes = number << unitShift;
  // For example -dk16 gives 16 << 10 = 16384, raised to 32768.
  return static_cast<uint32_t>(std::clamp<uint64_t>(bytes, kMinDictSize, kMaxDictSize));
}

// The cap applies after each digit, so n * 10 cannot overflow: "300" goes 3, 30, then 256, and
// further digits leave it there.
unsigned ParseThreadCount(const char* text) {
  unsigned n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) n = std::min(n * 10 + static_cast<unsigned>(*p - '0'), kMaxThreads);
  return n;
}

ParseResult ParseCommandLine(int argc, const char* const* argv, RunOptions* options) {
  ParseResult result;
  if (argc < 2) {
    result.outcome = ParseOutcome::NoArguments;
    return result;
  }
  const char* first = argv[1];
  // Only the first character counts, so "add" works like "a". An empty argument falls through to
  // InvalidCommand with badChar 0.
  switch (first[0]) {
    case 'a': case 'A': options->command = 'a'; break;
    case 'c': case 'C': options->command = 'c'; break;
    case 'l': case 'L': options->command = 'l'; break;
    case 'x': case 'X': options->command = 'x'; break;
    case 't': case 'T': options->command = 't'; break;
    default:
      if (std::strcmp(first, "--help") == 0) {
        result.outcome = ParseOutcome::FullUsage;
      } else if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0) {
        result.outcome = ParseOutcome::Version;
      } else if (first[0] == '-' && first[1] == 'h') {
        result.outcome = ParseOutcome::Usage;
      } else {
        result.outcome = ParseOutcome::InvalidCommand;
        result.badChar = first[0];
      }
      return result;
  }
  const bool adds = options->command == 'a' || options->command == 'c';
  int i = 2;
  // The first argument without a leading '-' ends the options. Whatever follows the archive is a
  // name, even with a dash: in "a x -r" the "-r" is a name.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* arg = argv[i];
    // A "-" alone is the archive: standard input for the commands that read.
    if (arg[1] == 0) {
      // Leaves the option loop with i still on the "-", so it is taken as the archive below.
      if (!adds) break;
      result.outcome = ParseOutcome::ArchiveToPipe;
      return result;
    }
    // One argument holds one option: "-rv" sets recursive and the v is not looked at.
    switch (OptionLetter(arg[1])) {
      case 's':  // lowercase only: -si[NAME], -so
        if (arg[2] == 'i') {
          if (!adds) {
            result.outcome = ParseOutcome::StdinNotHere;
            return result;
          }
          options->fromStandardInput = true;
          // The name is attached, as in "-silog.txt", which stores "log.txt".
          options->standardInputName = arg[3] != 0 ? arg + 3 : kDefaultStdinName;
        } else if (arg[2] == 'o' && arg[3] == 0) {
          if (options->command != 'x') {
            result.outcome = ParseOutcome::StdoutNotHere;
            return result;
          }
          options->toStandardOutput = true;
        } else {
          // A bare "-s" and "-so" with more text attached both end here, with badChar 's'.
          result.outcome = ParseOutcome::UnknownFlag;
          result.badChar = arg[1];
          return result;
        }
        break;
      case 't':  // lowercase only
        options->threadsGiven = true;
        options->threads = ParseThreadCount(arg + 2);
        break;
      case 'd':
        // The k must be tested first, as it changes both the unit and where the number starts:
        // -dk64 is 64 << 10 = 65536 bytes, -d64 is 64 << 20 = 67108864.
        if (arg[2] == 'k' || arg[2] == 'K') options->dictSize = ParseDictionarySize(arg + 3, 10);
        else options->dictSize = ParseDictionarySize(arg + 2, 20);
        break;
      case 'f':
        if (arg[2] == 'o' || arg[2] == 'O') options->filters = false;
        break;
      case 'm':
        // Only one character after the m is read, and an unlisted one leaves the level as it was.
        if (arg[2] == '1') options->level = 1;
        else if (arg[2] == '2') options->level = 2;
        else if (arg[2] == '3') options->level = 3;
        else if (arg[2] == 'h') options->level = 4;
        else if (arg[2] == 'x') options->level = 5;
        break;
      case 'i':  // -i (the default) or -i0 (plain blocks)
        options->keepFileInfo = arg[2] != '0';
        break;
      case 'p': options->pause = true; break;
      case 'r': options->recursive = true; break;
      case 'v': options->verbose = true; break;
      case 'q': options->quiet = true; break;
      case 'u': options->update = true; break;
      case 'k': options->keepExisting = true; break;
      case 'o':
        if (arg[2] == 0) {
          result.outcome = ParseOutcome::EmptyOutputDirectory;
          return result;
        }
        options->outputDirectoryGiven = true;
        options->outputDirectory = OutputDirectoryOption(arg + 2);
        break;
      default:
        result.outcome = ParseOutcome::UnknownFlag;
        result.badChar = arg[1];
        return result;
    }
  }
  // The options used up every argument, as in "a -r".
  if (i >= argc) {
    result.outcome = ParseOutcome::MissingArchive;
    return result;
  }
  options->archive = argv[i++];
  for (; i < argc; ++i) options->names.emplace_back(argv[i]);
  return result;
}

std::string OutputDirectoryOption(const char* text) {
  std::string directory = text;
  std::replace(directory.begin(), directory.end(), '\\', '/');
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  // The loop above keeps the last character, so "\\" and "///" both arrive here as "/".
  if (directory == "/") directory = "/.";
  return directory;
}

// Only the last name is examined, so a directory given earlier in the list stays a name.
std::string TakeOutputDirectory(std::vector<std::string>* names) {
  if (names->empty()) return std::string();
  const std::string& last = names->back();
  if (!((last.size() >= 2 && last[1] == ':') || (!last.empty() && last[0] == '/'))) return std::string();
  // Copied before pop_back, which destroys the string that last refers to.
  std::string directory = last;
  names->pop_back();
  std::replace(directory.begin(), directory.end(), '\\', '/');
  return directory;
}

}  // namespace nza::app
