// The warnings of option_notes.h. They follow the parser's reading of each
// option (options.cpp) exactly, so that what they say is used is what is used.
#include "app/option_notes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/options.h"

namespace nza::app {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string SizeText(uint32_t bytes) {
  if (bytes % (1u << 20) == 0) return Format("%u MB", bytes >> 20);
  return Format("%u KB", bytes >> 10);
}

const char* LevelName(int level) {
  switch (level) {
    case 1: return "1";
    case 2: return "2";
    case 3: return "3";
    case 4: return "h";
    default: return "x";
  }
}

// The commands for which an option asks for something they cannot do (by
// its letter as the parser reads it): -u of a, -k of x and -v of l. The
// compression options, -r, -i, -q, -t and -o are taken by every command and
// left unused by the others without a word, as the usage has always said
// ("options only works while compression").
const char* UsedBy(char letter) {
  switch (letter) {
    case 'v': return "l";
    case 'k': return "x";
    case 'u': return "a";
    case 's': return "caxtl";  // the parser refuses -si and -so where they do nothing
    default: return "caxtl";
  }
}

const char* UsersText(const char* users) {
  if (std::strcmp(users, "a") == 0) return "only a uses it";
  if (std::strcmp(users, "x") == 0) return "only x uses it";
  return "only l uses it";
}

// -d##, -dk##: the number as ParseDictionarySize reads it.
std::string DictionaryNote(const char* arg) {
  const bool kilo = arg[2] == 'k' || arg[2] == 'K';
  const char* text = arg + (kilo ? 3 : 2);
  const uint32_t used = ParseDictionarySize(text, kilo ? 10 : 20);
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* digits = p;
  uint64_t number = 0;
  for (; IsDigit(*p); ++p) {
    number = number > (uint64_t{1} << 40) ? number : number * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (p == digits) return Format("%s: not a size, the dictionary is %s", arg, SizeText(used).c_str());
  std::string note;
  if (*p != 0) {
    note = Format("read as %.*s, %s", static_cast<int>(p - arg), arg, SizeText(used).c_str());
    if (!kilo && Lower(*p) == 'k') note += Format(" (for kilobytes write -dk%.*s)", static_cast<int>(p - digits), digits);
  }
  const uint64_t asked = number << (kilo ? 10 : 20);
  const char* clamp = nullptr;
  if (negative || asked < kMinDictSize) clamp = "the smallest dictionary is 32 KB";
  else if (asked > kMaxDictSize) clamp = "the largest dictionary is 512 MB";
  if (clamp) note += note.empty() ? clamp : std::string("; ") + clamp;
  return note.empty() ? note : Format("%s: %s", arg, note.c_str());
}

}  // namespace

std::vector<std::string> OptionWarnings(int argc, const char* const* argv, char command) {
  std::vector<std::string> warnings;
  int level = 2;
  bool filters = true;
  for (int i = 2; i < argc && argv[i][0] == '-'; ++i) {
    const char* arg = argv[i];
    if (arg[1] == 0) break;  // "-": the archive read from standard input
    const char lower = Lower(arg[1]);
    const char letter = std::strchr("dfmpr", lower) ? lower : arg[1];
    std::string note;
    const char* users = UsedBy(letter);
    if (!std::strchr(users, command)) {
      note = Format("%s: ignored by %c (%s)", arg, command, UsersText(users));
      if (letter == 'v' && IsDigit(arg[2])) note += "; nza32 does not split archives into volumes";
      if (letter == 'u' && command == 'c') note += "; c makes a new archive";
      warnings.push_back(note + "\n");
      continue;
    }
    switch (letter) {
      case 'd':
        note = DictionaryNote(arg);
        break;
      case 'f':
        if (Lower(arg[2]) == 'o') {
          filters = false;
          if (arg[3] != 0) note = Format("%s: read as -fo, the filters off", arg);
        } else {
          note = Format("%s: not an option (-fo turns the filters off), the filters stay %s", arg,
                        filters ? "on" : "off");
        }
        break;
      case 'm': {
        const char* levels = "123hx";
        const char* at = arg[2] != 0 ? std::strchr(levels, arg[2]) : nullptr;
        if (at) {
          level = static_cast<int>(at - levels) + 1;
          if (arg[3] != 0) {
            note = level == 5 ? Format("%s: read as -mx, the strongest level", arg)
                              : Format("%s: read as -m%c, level %s", arg, arg[2], LevelName(level));
          }
        } else {
          note = Format("%s: not a level, the level stays %s", arg, LevelName(level));
          if (arg[2] == 'H' || arg[2] == 'X') note += " (-mh and -mx are written in lower case)";
          if (Lower(arg[2]) == 'm' && Lower(arg[3]) == 't') note += Format(" (threads: -t%s)", arg + 4);
        }
        break;
      }
      case 'p':
        if (arg[2] != 0) note = Format("%s: -p only waits for Enter; nza32 does not encrypt", arg);
        break;
      case 't': {
        const char* p = arg + 2;
        uint64_t number = 0;
        for (; IsDigit(*p); ++p) {
      number = number > kMaxThreads ? number : number * 10 + static_cast<uint64_t>(*p - '0');
    }
        if (p == arg + 2 && *p != 0) {
          note = Format("%s: not a number of threads, one thread per core used", arg);
        } else if (*p != 0) {
          note = Format("%s: read as -t%u, %u threads", arg, ParseThreadCount(arg + 2), ParseThreadCount(arg + 2));
          if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) note += " (nza32 writes only its own .nza archives)";
        }
        if (number > kMaxThreads) {
          const std::string most = Format("at most %u threads are used", kMaxThreads);
          note = note.empty() ? Format("%s: %s", arg, most.c_str()) : note + "; " + most;
        }
        break;
      }
      case 'o':
        break;  // the rest is the directory
      case 's':
        break;  // -si[NAME] (the rest is the name) and -so; others are refused by the parser
      case 'i':
        if (arg[2] == '0') {
          if (arg[3] != 0) note = Format("%s: read as -i0, plain blocks", arg);
        } else if (arg[2] != 0) {
          note = Format("%s: read as -i, file information kept (the default)", arg);
        }
        break;
      default:  // r, i, q, v, u, k: the letter alone
        if (arg[2] != 0) {
          note = Format("%s: read as -%c", arg, arg[1]);
          if (letter == 'v' && IsDigit(arg[2])) {
            note += ", the detailed listing; nza32 does not split archives into volumes";
          }
        }
        break;
    }
    if (!note.empty()) warnings.push_back(note + "\n");
  }
  return warnings;
}

}  // namespace nza::app
