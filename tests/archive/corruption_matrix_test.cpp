// Damaged archives through the real program: a two-block archive of a few
// hundred KB of mixed content, made by nza32, is truncated, flipped and
// re-framed in systematic ways, and every damaged copy is tested and extracted
// by nza32 as a child process with a time limit and a memory limit. Each run
// must end with a result line or an error line, without a signal, without a
// sanitizer report, without writing outside its output directory and within
// the memory that the archive's declared dictionary explains.
//
// NZA_CORRUPTION_FULL=1 runs a larger matrix (every header byte several ways,
// denser truncation and flips); NZA_CORRUPTION_VERBOSE=1 names every case that
// was not detected.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sample_data.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Per run of the child. A sanitized child is much slower and reserves a huge
// address space for its shadow memory, so it gets more time and is bounded by
// the sanitizer's own RSS limit instead of an address-space limit.
constexpr int kTimeLimitMs = kSanitized ? 30000 : 10000;
constexpr rlim_t kAddressLimit = rlim_t{1536} << 20;
// Memory beyond the window and the two stream buffers: the output buffer,
// probability tables, the text dictionary, the program itself.
constexpr int64_t kFixedMemory = int64_t{96} << 20;

Bytes ReadFile(const fs::path& p, size_t maxBytes = SIZE_MAX) {
  std::ifstream in(p, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() > maxBytes) b.resize(maxBytes);
  return b;
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

uint64_t Load(const Bytes& b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
  return v;
}

void Store(Bytes& b, size_t at, int width, uint64_t v) {
  for (int i = 0; i < width && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct ChildResult {
  bool timedOut = false;
  bool signaled = false;
  int signal = 0;
  int exitCode = -1;
  int64_t maxRssBytes = 0;
  // The peak that the kernel reports for a child includes the pages of the
  // forked copy of this process before exec, so it is only meaningful above this.
  int64_t parentRssBytes = 0;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs nza32 with the arguments in directory cwd, output to files there.
ChildResult RunNza(const std::vector<std::string>& args, const fs::path& cwd) {
  ChildResult r;
  const std::string outPath = (cwd / "stdout.txt").string();
  const std::string errPath = (cwd / "stderr.txt").string();
  std::vector<std::string> argv{NZA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    r.parentRssBytes = resident * sysconf(_SC_PAGESIZE);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (kSanitized) {
      setenv("ASAN_OPTIONS", "allocator_may_return_null=1:hard_rss_limit_mb=2048:abort_on_error=0", 1);
      setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 1);
    } else {
      rlimit limit{kAddressLimit, kAddressLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execv(cargv[0], cargv.data());
    _exit(122);
  }
  if (pid < 0) {
    r.exitCode = -2;
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeLimitMs);
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFSIGNALED(status)) {
    r.signaled = true;
    r.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  }
  r.maxRssBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  r.out = ReadText(outPath);
  r.err = ReadText(errPath);
  return r;
}

// The layout of an intact archive, found by walking it.
struct Chunk {
  size_t at;      // offset of the flag byte
  size_t length;  // data bytes
  bool hasLengthField;
};
struct Block {
  size_t at;          // offset of the block header
  size_t entriesEnd;  // offset of the first chunk
  size_t end;
  std::vector<size_t> entries;  // offsets of the file entries
  std::vector<Chunk> chunks;
};

std::vector<Block> WalkArchive(const Bytes& a) {
  std::vector<Block> blocks;
  size_t pos = 26;
  for (uint64_t b = 0; b < Load(a, 4, 4); ++b) {
    Block blk;
    blk.at = pos;
    blk.end = pos + 28 + Load(a, pos, 8);
    size_t p = pos + 28;
    for (uint64_t i = 0; i < Load(a, pos + 16, 4); ++i) {
      blk.entries.push_back(p);
      p += 10 + Load(a, p + 8, 2);
    }
    blk.entriesEnd = p;
    while (p < blk.end) {
      Chunk c{p, 0, (a[p] & 0x40) == 0};
      c.length = c.hasLengthField ? Load(a, p + 1, 4) : 0;
      blk.chunks.push_back(c);
      p += 1 + (c.hasLengthField ? 4 : 0) + c.length;
    }
    blocks.push_back(blk);
    pos = blk.end;
  }
  return blocks;
}

struct Case {
  std::string name;
  Bytes bytes;
};

struct Tally {
  int cases = 0;
  int detected = 0;  // an error line from t or x
  int harmless = 0;  // no error, and x gave back the original files exactly
  int silent = 0;    // no error, but x's files differ from the originals
};

class CorruptionMatrix : public ::testing::Test {
 protected:
  static inline fs::path root;
  static inline fs::path sources;  // the files that went into the archive
  static inline std::vector<std::string> names;  // their stored names
  static inline Bytes archive;
  static inline std::vector<Block> layout;
  static inline Tally total;
  static inline bool full = false;

  static void SetUpTestSuite() {
    full = std::getenv("NZA_CORRUPTION_FULL") != nullptr;
    char pattern[] = "/tmp/nza_corruption.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    sources = root / "src";
    fs::create_directories(sources / "docs");
    fs::create_directories(sources / "bin");
    fs::create_directories(sources / "data");

    // Generated content of the usual kinds: prose, machine code, compressed
    // files, random bytes and channel data.
    auto add = [&](const std::string& to, const Bytes& b) {
      WriteFile(sources / to, b);
      names.push_back(to);
    };
    add("docs/gpl.txt", nza::test::GeneratedEnglish(60000, 21));
    add("docs/license.txt", nza::test::GeneratedEnglish(30000, 22));
    add("bin/ls", nza::test::GeneratedMachineCode(160000, 23));
    for (uint32_t k = 0; k < 4; ++k) {
      add("data/doc" + std::to_string(k) + ".gz", nza::test::GeneratedCompressed(5000 + 12000 * k, 24 + k));
    }
    std::mt19937 gen(1234);
    Bytes random(90000);
    for (auto& v : random) v = static_cast<uint8_t>(gen() >> 24);
    WriteFile(sources / "data/random.bin", random);
    names.push_back("data/random.bin");
    Bytes pcm;
    for (int i = 0; i < 20000; ++i) {
      const int v = static_cast<int>(8000 * std::sin(i * 0.03)) + static_cast<int>(gen() % 16);
      pcm.push_back(static_cast<uint8_t>(v));
      pcm.push_back(static_cast<uint8_t>(v >> 8));
    }
    WriteFile(sources / "data/sound.pcm", pcm);
    names.push_back("data/sound.pcm");

    // An empty archive whose stream buffers are made small, so that both
    // streams span several chunks, then two appended blocks.
    const fs::path arc = root / "intact.nza";
    ChildResult c = RunNza({"c", arc.string()}, sources);
    ASSERT_FALSE(c.signaled) << c.err;
    Bytes head = ReadFile(arc);
    ASSERT_EQ(head.size(), 26u) << c.out << c.err;
    Store(head, 12, 3, 0x8000);
    WriteFile(arc, head);
    const size_t half = names.size() / 2;
    // Plain blocks: the cases walk exactly two blocks (blocks with file
    // information go through bench/damage_campaign.py).
    std::vector<std::string> first{"a", "-i0", "-d1", arc.string()}, second{"a", "-i0", "-m1", arc.string()};
    for (size_t i = 0; i < names.size(); ++i) (i < half ? first : second).push_back(names[i]);
    for (const auto* args : {&first, &second}) {
      c = RunNza(*args, sources);
      ASSERT_TRUE(!c.signaled && c.exitCode == 0) << c.out << c.err;
    }
    archive = ReadFile(arc);
    layout = WalkArchive(archive);
    ASSERT_EQ(layout.size(), 2u);
  }

  static void TearDownTestSuite() {
    std::printf("[ corruption matrix ] %d cases: %d detected as errors (%.1f%%), %d harmless, %d silent\n",
                total.cases, total.detected, total.cases ? 100.0 * total.detected / total.cases : 0.0,
                total.harmless, total.silent);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The largest window and stream buffers that the damaged archive declares.
  static int64_t MemoryBound(const Bytes& a) {
    int64_t dict = 0;
    size_t pos = 26;
    for (uint64_t b = 0; b < Load(a, 4, 4) && pos + 28 <= a.size(); ++b) {
      int64_t d = static_cast<int64_t>(Load(a, pos + 20, 4));
      d = std::clamp<int64_t>(d, 0x8000, 0x20000000);
      dict = std::max(dict, d);
      const uint64_t body = Load(a, pos, 8);
      if (body > a.size()) break;
      pos += 28 + body;
    }
    return dict + 2 * static_cast<int64_t>(Load(a, 12, 3)) + kFixedMemory;
  }

  // Runs one damaged archive through t and x and checks every run.
  static void Check(const Case& c, Tally* tally) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / "case";
    std::error_code ec;
    fs::remove_all(dir, ec);
    const fs::path run = dir / "run";
    const fs::path out = run / "out";
    fs::create_directories(run);
    WriteFile(dir / "a.nza", c.bytes);
    const std::string arc = (dir / "a.nza").string();

    bool error = false;
    for (const char* command : {"t", "x"}) {
      std::vector<std::string> args{command, arc, "*"};
      if (command[0] == 'x') args.push_back(out.string());
      const ChildResult r = RunNza(args, run);
      const std::string what = c.name + " " + command;
      EXPECT_FALSE(r.timedOut) << what << ": no result within the time limit";
      EXPECT_FALSE(r.signaled) << what << ": ended by signal " << r.signal << "\n" << r.err;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << "\n" << r.err;
      const bool errorLine = r.out.find(" Error occered number ") != std::string::npos ||
                             r.err.find(" Error occered number ") != std::string::npos;
      const bool resultLine = r.out.find(command[0] == 't' ? "Tested " : "Extracted ") != std::string::npos;
      EXPECT_TRUE(r.timedOut || r.signaled || errorLine || resultLine) << what << ": no result line\n" << r.out;
      if (!kSanitized && !r.timedOut && !r.signaled) {
        EXPECT_LE(r.maxRssBytes, MemoryBound(c.bytes) + r.parentRssBytes)
            << what << ": more memory than the archive declares";
      }
      error = error || errorLine;
      // Only the output directory may appear below the run directory.
      for (const auto& entry : fs::directory_iterator(run)) {
        const std::string n = entry.path().filename().string();
        EXPECT_TRUE(n == "out" || n == "stdout.txt" || n == "stderr.txt")
            << what << ": wrote outside the output directory: " << entry.path();
      }
      for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string n = entry.path().filename().string();
        EXPECT_TRUE(n == "run" || n == "a.nza") << what << ": wrote outside the output directory: " << entry.path();
      }
    }
    ++tally->cases;
    if (error) {
      ++tally->detected;
    } else {
      bool same = true;
      for (const auto& n : names) same = same && ReadFile(out / n) == ReadFile(sources / n);
      ++(same ? tally->harmless : tally->silent);
      if (std::getenv("NZA_CORRUPTION_VERBOSE")) std::printf("  %s: %s\n", same ? "harmless" : "silent", c.name.c_str());
    }
  }

  static void RunAll(const std::vector<Case>& cases, const char* group) {
    Tally tally;
    for (const Case& c : cases) Check(c, &tally);
    std::printf("[ corruption matrix ] %-10s %3d cases: %3d detected, %3d harmless, %3d silent\n", group,
                tally.cases, tally.detected, tally.harmless, tally.silent);
    total.cases += tally.cases;
    total.detected += tally.detected;
    total.harmless += tally.harmless;
    total.silent += tally.silent;
  }

  static Case Flipped(const std::string& name, size_t at, uint8_t mask) {
    Case c{name + " @" + std::to_string(at) + " ^" + std::to_string(mask), archive};
    c.bytes[at] ^= mask;
    return c;
  }
  static Case Set(const std::string& name, size_t at, int width, uint64_t value) {
    Case c{name + " @" + std::to_string(at) + " =" + std::to_string(value), archive};
    Store(c.bytes, at, width, value);
    return c;
  }
  static Case Truncated(size_t length) {
    return Case{"truncated to " + std::to_string(length), Bytes(archive.begin(), archive.begin() + length)};
  }
};

TEST_F(CorruptionMatrix, IntactArchiveTestsAndExtractsExactly) {
  Tally tally;
  Check(Case{"intact", archive}, &tally);
  EXPECT_EQ(tally.harmless, 1);
  EXPECT_GT(layout[0].chunks.size() + layout[1].chunks.size(), 4u) << "both streams should span several chunks";
}

TEST_F(CorruptionMatrix, Truncation) {
  std::vector<Case> cases;
  // Inside the headers and the entries, densely.
  const size_t entriesEnd = layout[0].entriesEnd;
  for (size_t n = 0; n < entriesEnd; n += full ? 1 : 7) cases.push_back(Truncated(n));
  // At every chunk boundary and inside every chunk's framing.
  for (const Block& b : layout) {
    for (const Chunk& c : b.chunks) {
      for (size_t d : {0, 1, 3, 5}) cases.push_back(Truncated(c.at + d));
      if (c.length > 2) cases.push_back(Truncated(c.at + 5 + c.length / 2));
    }
    cases.push_back(Truncated(b.end - 1));
    cases.push_back(Truncated(b.entriesEnd));
  }
  // Spread over the whole file.
  const size_t steps = full ? 400 : 40;
  for (size_t i = 1; i < steps; ++i) cases.push_back(Truncated(archive.size() * i / steps));
  RunAll(cases, "truncation");
}

TEST_F(CorruptionMatrix, HeaderAndEntryBytes) {
  std::vector<Case> cases;
  const std::vector<uint8_t> masks = full ? std::vector<uint8_t>{0x01, 0x80, 0xFF, 0x10} : std::vector<uint8_t>{0xFF};
  for (uint8_t m : masks) {
    for (size_t i = 0; i < 26; ++i) cases.push_back(Flipped("archive header", i, m));
    for (const Block& b : layout) {
      for (size_t i = 0; i < 28; ++i) cases.push_back(Flipped("block header", b.at + i, m));
      // Each entry's size, name length and coded name (flag byte, characters).
      for (size_t e : b.entries)
        for (size_t i : {0, 7, 8, 9, 10, 11, 13})
          if (e + i < b.entriesEnd) cases.push_back(Flipped("entry", e + i, m));
    }
  }
  RunAll(cases, "headers");
}

TEST_F(CorruptionMatrix, ChunkAreaBytes) {
  std::vector<Case> cases;
  std::mt19937 gen(99);
  for (const Block& b : layout) {
    const size_t span = b.end - b.entriesEnd;
    const size_t count = full ? 300 : 30;
    for (size_t i = 0; i < count; ++i) {
      const size_t at = b.entriesEnd + static_cast<size_t>(gen() % span);
      cases.push_back(Flipped("chunk area", at, static_cast<uint8_t>(1u << (gen() % 8))));
    }
    // The first data bytes of every chunk, where the range decoder starts.
    for (const Chunk& c : b.chunks)
      if (c.length > 0) cases.push_back(Flipped("chunk start", c.at + 5, 0xFF));
  }
  RunAll(cases, "chunk data");
}

TEST_F(CorruptionMatrix, ChunkFraming) {
  std::vector<Case> cases;
  for (const Block& b : layout) {
    for (const Chunk& c : b.chunks) {
      for (uint8_t flag : {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x01}) {
        if (flag != archive[c.at]) cases.push_back(Set("chunk flag", c.at, 1, flag));
      }
      if (!c.hasLengthField) continue;
      for (uint64_t len : {uint64_t{0}, uint64_t{1}, uint64_t(c.length - 1), uint64_t(c.length + 1),
                           uint64_t{0x8001}, uint64_t{0x7FFFFFFF}, uint64_t{0xFFFFFFFF}}) {
        if (len != c.length) cases.push_back(Set("chunk length", c.at + 1, 4, len));
      }
    }
  }
  RunAll(cases, "framing");
}

TEST_F(CorruptionMatrix, HugeSizesAndCounts) {
  std::vector<Case> cases;
  const uint64_t kHuge[] = {0xFFFFFFFFull, 0x80000000ull, 0x10000ull};
  for (uint64_t v : kHuge) {
    cases.push_back(Set("archive blockCount", 4, 4, v));
    cases.push_back(Set("archive fileCount", 8, 4, v));
    cases.push_back(Set("archive ioBufferSize", 12, 3, v & 0xFFFFFF));
  }
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{63}}) cases.push_back(Set("archive ioBufferSize", 12, 3, v));
  cases.push_back(Set("archive totalSize", 15, 8, ~uint64_t{0}));
  cases.push_back(Set("archive blockCount", 4, 4, 3));
  for (const Block& b : layout) {
    for (uint64_t v : {~uint64_t{0}, uint64_t{1} << 63, uint64_t{0xFFFFFFFF}, uint64_t(archive.size()), uint64_t{0}})
      cases.push_back(Set("block bodySize", b.at, 8, v));
    cases.push_back(Set("block rawSize", b.at + 8, 8, ~uint64_t{0}));
    for (uint64_t v : kHuge) cases.push_back(Set("block fileCount", b.at + 16, 4, v));
    cases.push_back(Set("block fileCount", b.at + 16, 4, 0));
    for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{0x8000}, uint64_t{0x20000000}, uint64_t{0xFFFFFFFF}})
      cases.push_back(Set("block dictSize", b.at + 20, 4, v));
    for (size_t e : b.entries) {
      cases.push_back(Set("entry size", e, 8, ~uint64_t{0}));
      for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{269}, uint64_t{0xFFFF}})
        cases.push_back(Set("entry nameLength", e + 8, 2, v));
      cases.push_back(Set("entry prefix", e + 10, 1, 0x7F));
      cases.push_back(Set("entry prefix", e + 10, 1, 0xFF));
    }
  }
  RunAll(cases, "sizes");
}

}  // namespace

#else

TEST(CorruptionMatrix, NeedsPosixProcesses) { GTEST_SKIP() << "runs the program as a POSIX child process"; }

#endif
