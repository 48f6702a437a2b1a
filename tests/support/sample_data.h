// Generated stand-ins for the kinds of data the engine meets: English prose,
// x86-64 machine code, C source and already-compressed bytes. Each generator
// is deterministic (its own small generator, no library distributions), so
// the same call gives the same bytes on every machine and compiler, which the
// golden archives under tests/data rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace nza::test {

// A 32-bit xorshift generator: the same sequence everywhere.
class SampleRandom {
 public:
  explicit SampleRandom(uint32_t seed) : x_(seed * 2654435761u + 0x9E3779B9u) {
    if (x_ == 0) x_ = 1;
  }
  uint32_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  // 0..n-1, n > 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(Next()) * n) >> 32); }
  // 0..n-1, small values far more often than large ones (roughly 1/rank).
  uint32_t Skewed(uint32_t n) {
    const uint32_t a = Below(n);
    const uint32_t b = Below(n);
    const uint32_t c = Below(n);
    uint32_t m = a < b ? a : b;
    return m < c ? m : c;
  }

 private:
  uint32_t x_;
};

// English prose: sentences of common words with capitals, punctuation and
// lines of at most 72 characters, exactly n bytes. Its letter statistics are
// those of real text (the analysis calls it text and the word filter takes it).
inline std::vector<uint8_t> GeneratedEnglish(size_t n, uint32_t seed = 1) {
  static const char* const kWords[] = {
      "the",       "of",       "and",      "to",        "a",        "in",       "that",     "is",
      "was",       "he",       "for",      "it",        "with",     "as",       "his",      "on",
      "be",        "at",       "by",       "this",      "had",      "not",      "are",      "but",
      "from",      "or",       "have",     "an",        "they",     "which",    "one",      "you",
      "were",      "her",      "all",      "she",       "there",    "would",    "their",    "we",
      "him",       "been",     "has",      "when",      "who",      "will",     "more",     "no",
      "if",        "out",      "so",       "said",      "what",     "up",       "its",      "about",
      "into",      "than",     "them",     "can",       "only",     "other",    "new",      "some",
      "could",     "time",     "these",    "two",       "may",      "then",     "do",       "first",
      "any",       "my",       "now",      "such",      "like",     "our",      "over",     "man",
      "me",        "even",     "most",     "made",      "after",    "also",     "did",      "many",
      "before",    "must",     "through",  "back",      "years",    "where",    "much",     "your",
      "way",       "well",     "down",     "should",    "because",  "each",     "just",     "those",
      "people",    "how",      "too",      "little",    "state",    "good",     "very",     "make",
      "world",     "still",    "own",      "see",       "men",      "work",     "long",     "get",
      "here",      "between",  "both",     "life",      "being",    "under",    "never",    "day",
      "same",      "another",  "know",     "while",     "last",     "might",    "us",       "great",
      "old",       "year",     "off",      "come",      "since",    "against",  "go",       "came",
      "right",     "used",     "take",     "three",     "program",  "license",  "software", "copy",
      "source",    "code",     "terms",    "condition", "modified", "version",  "work",     "covered",
      "distribute", "permission", "general", "public",  "without",  "warranty", "notice",   "section",
      "otherwise", "provided", "including", "information", "nation", "question", "together", "another"};
  constexpr uint32_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  static const char kEnds[] = {'.', '.', '.', ',', ',', ',', ';', '?'};
  SampleRandom r(seed);
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  size_t column = 0;
  bool capital = true;
  while (out.size() < n) {
    std::string word = kWords[r.Skewed(kWordCount)];
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    if (r.Below(9) == 0) {
      const char end = kEnds[r.Below(sizeof kEnds)];
      word += end;
      capital = end != ',' && end != ';';
    }
    if (column + word.size() + 1 > 72) {
      out.push_back('\n');
      column = 0;
      if (r.Below(6) == 0) out.push_back('\n');
    } else if (column > 0) {
      out.push_back(' ');
      ++column;
    }
    out.insert(out.end(), word.begin(), word.end());
    column += word.size();
  }
  out.resize(n);
  return out;
}

// x86-64 machine code: functions of common instruction forms (frame setup,
// loads and stores through rbp, calls to the starts of other functions,
// compares and short jumps, small immediates), padded to 16 bytes with int3.
// Exactly n bytes; calls to one function from many places give the
// call-address filter its work.
inline std::vector<uint8_t> GeneratedMachineCode(size_t n, uint32_t seed = 1) {
  SampleRandom r(seed);
  std::vector<uint8_t> out;
  out.reserve(n + 64);
  std::vector<uint32_t> starts;
  auto put = [&](std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto disp = [&] { return static_cast<uint8_t>(0xF8 - 4 * r.Below(8)); };
  while (out.size() < n) {
    starts.push_back(static_cast<uint32_t>(out.size()));
    put({0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, static_cast<uint8_t>(0x10 * (1 + r.Below(4)))});
    const uint32_t body = 4 + r.Below(24);
    for (uint32_t k = 0; k < body; ++k) {
      switch (r.Below(10)) {
        case 0:
        case 1:
          put({0x8B, 0x45, disp()});  // mov eax, [rbp - d]
          break;
        case 2:
          put({0x48, 0x8B, 0x55, disp()});  // mov rdx, [rbp - d]
          break;
        case 3:
          put({0x89, 0x45, disp()});  // mov [rbp - d], eax
          break;
        case 4: {
          // call a function already written (or, early on, one further on)
          const uint32_t here = static_cast<uint32_t>(out.size());
          const uint32_t target = starts.size() > 1 ? starts[starts.size() - 1 - r.Skewed(static_cast<uint32_t>(starts.size()))]
                                                    : here + 0x400 + 16 * r.Below(64);
          out.push_back(0xE8);
          put32(target - (here + 5));
          break;
        }
        case 5:
          put({0x83, 0xF8, static_cast<uint8_t>(r.Below(16))});  // cmp eax, imm8
          put({static_cast<uint8_t>(r.Below(2) ? 0x74 : 0x75), static_cast<uint8_t>(2 + r.Below(30))});
          break;
        case 6:
          out.push_back(static_cast<uint8_t>(0xB8 + r.Below(4)));  // mov r32, imm32
          put32(r.Skewed(4096));
          break;
        case 7:
          put({0x48, 0x8B, 0x05});  // mov rax, [rip + d32]
          put32(0x2000 + 8 * r.Below(512));
          break;
        case 8:
          put({0x31, 0xC0});  // xor eax, eax
          break;
        default:
          put({0x48, 0x01, 0xD0});  // add rax, rdx
          break;
      }
    }
    put({0xC9, 0xC3});  // leave; ret
    while (out.size() % 16) out.push_back(0xCC);
  }
  out.resize(n);
  return out;
}

// C source in the style of system headers: comments, declarations and
// preprocessor lines, exactly n bytes.
inline std::vector<uint8_t> GeneratedCSource(size_t n, uint32_t seed = 1) {
  static const char* const kTypes[] = {"int", "size_t", "char *", "const char *", "void", "long", "unsigned int",
                                       "FILE *", "double", "ssize_t"};
  static const char* const kNames[] = {"read", "write", "open", "close", "seek", "tell", "print", "scan", "copy",
                                       "move", "compare", "length", "alloc", "free", "error", "buffer", "stream"};
  static const char* const kPrefixes[] = {"f", "str", "mem", "w", "__", "get", "set", ""};
  SampleRandom r(seed);
  std::string s;
  auto ident = [&] {
    return std::string(kPrefixes[r.Skewed(8)]) + kNames[r.Below(sizeof kNames / sizeof kNames[0])];
  };
  auto type = [&] { return std::string(kTypes[r.Skewed(sizeof kTypes / sizeof kTypes[0])]); };
  while (s.size() < n) {
    switch (r.Below(5)) {
      case 0: {
        const std::vector<uint8_t> words = GeneratedEnglish(40 + r.Below(120), r.Next());
        s += "/* " + std::string(words.begin(), words.end()) + " */\n";
        break;
      }
      case 1:
        s += "#define __" + ident() + "_defined " + std::to_string(r.Below(4)) + "\n";
        break;
      default: {
        s += "extern " + type() + " " + ident() + " (";
        const uint32_t args = r.Below(4);
        for (uint32_t a = 0; a < args; ++a) s += (a ? ", " : "") + type() + " __" + ident();
        s += args ? ")" : "void)";
        s += r.Below(2) ? " __THROW;\n" : ";\n";
        break;
      }
    }
  }
  s.resize(n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// A shared library's shape: code, then string tables, then tables of
// 64-bit addresses, repeated; exactly n bytes.
inline std::vector<uint8_t> GeneratedLibrary(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> out;
  for (uint32_t part = 0; out.size() < n; ++part) {
    const std::vector<uint8_t> code = GeneratedMachineCode(24000, seed * 31 + part);
    const std::vector<uint8_t> strings = GeneratedCSource(6000, seed * 37 + part);
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), strings.begin(), strings.end());
    for (uint32_t k = 0; k < 512; ++k) {
      const uint32_t address = 0x401000 + part * 0x6000 + 16 * k + (k % 3) * 4;
      for (int i = 0; i < 8; ++i) out.push_back(i < 4 ? static_cast<uint8_t>(address >> (8 * i)) : 0);
    }
  }
  out.resize(n);
  return out;
}

// Bytes as a compressor leaves them: a short header, then bytes with almost
// no order-0 redundancy. Exactly n bytes.
inline std::vector<uint8_t> GeneratedCompressed(size_t n, uint32_t seed = 1) {
  SampleRandom r(seed);
  std::vector<uint8_t> out = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03};
  while (out.size() < n) out.push_back(static_cast<uint8_t>(r.Next() >> 24));
  out.resize(n);
  return out;
}

}  // namespace nza::test
