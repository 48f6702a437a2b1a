// Runs stopped on purpose, through the built nza32: a kill at every write
// of a create and an append (the write hook, tests/support/write_hook.cc,
// preloaded), SIGINT, SIGTERM and SIGHUP caught by c, a and x, and a
// several-thread append whose scratch file fails. After each the archive is
// as before the run or holds the run's blocks, and the next append works.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/app/run_binary.h"
#include "tests/app/tree_files.h"

namespace nza::test {
namespace {

std::string AfterBanner(const RunResult& r) { return r.out.substr(std::min(r.out.size(), std::string(kBanner).size())); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes Noise(size_t size, uint32_t seed) {
  Bytes b(size);
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

#ifdef NZA_WRITE_HOOK

std::string Words(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"commit ", "header ", "block ", "rename ", "fsync\n", "signal ", "append "};
  std::string text;
  while (text.size() < size) text += words[rng() % 7];
  text.resize(size);
  return text;
}


// The shell text that preloads the hook, stopping the run with signal at
// the step-th call that changes a file (0: never), or counting them into
// countFile.
std::string Hook(long step, int signal, const std::string& countFile = "") {
  std::string env = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + ShellQuote(NZA_WRITE_HOOK) +
                    " NZA_HOOK_AT=" + std::to_string(step) + " NZA_HOOK_SIGNAL=" + std::to_string(signal);
  if (!countFile.empty()) env += " NZA_HOOK_COUNT=" + ShellQuote(countFile);
  return env;
}

// A tree of inputs, an archive of one block (before.nza) and the clean
// results of each run the tests stop.
struct Runs {
  TempDir dir;
  Bytes before;       // one block: c.txt
  Bytes created;      // c of in/*
  Bytes appended;     // before, then a of in/*
  Bytes beforeLater;  // before, then a of later.txt
  Bytes appendedLater;
  std::string listBefore, listAppended;

  Runs() {
    WriteFileText(dir / "in/a.txt", Words(300000, 1));
    WriteFileBytes(dir / "in/b.bin", Noise(700000, 2));
    WriteFileText(dir / "in/c.txt", "a small file");
    WriteFileText(dir / "later.txt", "a file for the next append");
    EXPECT_EQ(RunNza(dir.str(), {"c", "-q", "before.nza", "in/c.txt"}).status, 0);
    before = ReadFileBytes(dir / "before.nza");
    EXPECT_EQ(RunNza(dir.str(), {"c", "-q", "created.nza", "in/*"}).status, 0);
    created = ReadFileBytes(dir / "created.nza");
    appended = Reference(before, {"in/*"});
    beforeLater = Reference(before, {"later.txt"});
    appendedLater = Reference(appended, {"later.txt"});
    listBefore = List(before);
    listAppended = List(appended);
  }
  Bytes Reference(const Bytes& start, const std::vector<std::string>& names) {
    WriteFileBytes(dir / "ref.nza", start);
    std::vector<std::string> args = {"a", "-q", "ref.nza"};
    args.insert(args.end(), names.begin(), names.end());
    EXPECT_EQ(RunNza(dir.str(), args).status, 0);
    return ReadFileBytes(dir / "ref.nza");
  }
  std::string List(const Bytes& archive) {
    WriteFileBytes(dir / "list.nza", archive);
    return AfterBanner(RunNza(dir.str(), {"l", "list.nza"}));
  }
  // The calls that change files in a clean run of args.
  long Steps(const std::vector<std::string>& args) {
    WriteFileBytes(dir / "w.nza", before);
    const std::string count = dir / "count.txt";
    EXPECT_EQ(RunNza(dir.str(), args, Hook(0, 9, count)).status, 0);
    return std::stol(ReadFileText(count));
  }
  // Files beside w.nza that a killed create left (named w.nza.*.tmp); removed.
  int TakeTemporaries() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("w.nza.", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") {
        fs::remove(e.path());
        ++n;
      }
    }
    return n;
  }
};

TEST(Interruption, AKillAtAnyWriteOfACreateLeavesTheOldArchiveOrTheNewOne) {
  Runs t;
  const std::vector<std::string> args = {"c", "-q", "w.nza", "in/*"};
  const long steps = t.Steps(args);
  ASSERT_GT(steps, 8);
  int old = 0, fresh = 0;
  for (long i = 1; i <= steps; ++i) {
    WriteFileBytes(t.dir / "w.nza", t.before);
    RunNza(t.dir.str(), args, Hook(i, 9));
    const Bytes now = ReadFileBytes(t.dir / "w.nza");
    EXPECT_TRUE(now == t.before || now == t.created) << "kill at step " << i << " of " << steps;
    (now == t.before ? old : fresh) += 1;
    t.TakeTemporaries();
    const RunResult next = RunNza(t.dir.str(), {"a", "-q", "w.nza", "later.txt"});
    EXPECT_EQ(next.status, 0) << "after a kill at step " << i << ": " << next.err;
  }
  EXPECT_GT(old, 0);
  EXPECT_GT(fresh, 0);
}

TEST(Interruption, AKillAtAnyWriteOfAnAppendLeavesItUncommittedOrCommitted) {
  Runs t;
  const std::vector<std::string> args = {"a", "-q", "w.nza", "in/*"};
  const long steps = t.Steps(args);
  ASSERT_GT(steps, 8);
  for (long i = 1; i <= steps; ++i) {
    WriteFileBytes(t.dir / "w.nza", t.before);
    RunNza(t.dir.str(), args, Hook(i, 9));
    const std::string listed = AfterBanner(RunNza(t.dir.str(), {"l", "w.nza"}));
    EXPECT_TRUE(listed == t.listBefore || listed == t.listAppended) << "kill at step " << i << ": " << listed;
    // The next append cuts what never committed and gives what a clean
    // run after the archive as it was, or as the append made it, gives.
    const RunResult next = RunNza(t.dir.str(), {"a", "-q", "w.nza", "later.txt"});
    EXPECT_TRUE(next.status == 0 || next.status == 3) << "after a kill at step " << i << ": " << next.err;
    const Bytes now = ReadFileBytes(t.dir / "w.nza");
    EXPECT_TRUE(now == t.beforeLater || now == t.appendedLater) << "after a kill at step " << i;
  }
}

// SIGINT, SIGTERM and SIGHUP: the run stops, takes back what it wrote, says
// so and leaves with 128 + the signal's number.
TEST(Interruption, SignalsStopTheRunAndTakeItBack) {
  Runs t;
  struct Case {
    std::vector<std::string> args;
    int signal;
    const char* said;
  };
  const Case cases[] = {
      {{"c", "-q", "w.nza", "in/*"}, 2, "Interrupted: w.nza was left as it was before this run\n"},
      {{"c", "-q", "w.nza", "in/*"}, 15, "Interrupted: w.nza was left as it was before this run\n"},
      {{"a", "-q", "w.nza", "in/*"}, 2, "Interrupted: w.nza was taken back to its "},
      {{"a", "-q", "w.nza", "in/*"}, 1, "Interrupted: w.nza was taken back to its "},
      {{"a", "-q", "-t4", "w.nza", "in/*"}, 15, "Interrupted: w.nza was taken back to its "},
  };
  for (const Case& c : cases) {
    const long steps = t.Steps(c.args);
    for (const long at : {1L, steps / 2, steps - 2}) {
      WriteFileBytes(t.dir / "w.nza", t.before);
      const RunResult r = RunNza(t.dir.str(), c.args, Hook(at, c.signal));
      const std::string what = c.args[0] + " signal " + std::to_string(c.signal) + " at " + std::to_string(at);
      EXPECT_EQ(r.status, 128 + c.signal) << what << r.err;
      EXPECT_TRUE(Has(r.err, c.said)) << what << ": " << r.err;
      EXPECT_FALSE(Has(r.out, "Compressed")) << what;
      EXPECT_EQ(ReadFileBytes(t.dir / "w.nza"), t.before) << what;
      EXPECT_EQ(t.TakeTemporaries(), 0) << what;
    }
  }
  // x: the file being written goes; every file left is whole.
  WriteFileBytes(t.dir / "w.nza", t.appended);
  const std::vector<std::string> extract = {"x", "w.nza", "*", t.dir / "out"};
  const std::string count = t.dir / "count.txt";
  ASSERT_EQ(RunNza(t.dir.str(), extract, Hook(0, 9, count)).status, 0);
  const long steps = std::stol(ReadFileText(count));
  for (long at = 1; at <= steps; at += std::max(1L, steps / 6)) {
    fs::remove_all(t.dir.path() / "out");
    const RunResult r = RunNza(t.dir.str(), extract, Hook(at, 2));
    EXPECT_EQ(r.status, 130) << at << r.err;
    EXPECT_TRUE(Has(r.err, "Interrupted: ")) << r.err;
    EXPECT_FALSE(Has(r.out, "Extracted")) << r.out;
    for (const auto& [name, bytes] : TreeContents(t.dir.path() / "out")) {
      EXPECT_EQ(bytes, ReadFileBytes(t.dir / ("in/" + fs::path(name).filename().string()))) << name << " at " << at;
    }
  }
}

#endif  // NZA_WRITE_HOOK

// A several-thread append whose scratch file fails (a file-size limit in
// place of a full temporary directory): the archive goes back to what it was,
// and the messages name the scratch file and the system's reason instead of
// calling the archive empty.
TEST(Interruption, AFailedScratchFileTakesASeveralThreadAppendBack) {
#ifdef _WIN32
  GTEST_SKIP() << "stands in a shell's ulimit -f for the full disk";
#endif
  TempDir dir;
  WriteFileText(dir / "first.txt", "the first block");
  // Four files of 12 MB: two groups.
  for (int i = 0; i < 4; ++i) WriteFileBytes(dir / ("in/part" + std::to_string(i) + ".bin"), Noise(12u << 20, 10 + i));
  ASSERT_EQ(RunNza(dir.str(), {"c", "-q", "w.nza", "first.txt"}).status, 0);
  const Bytes before = ReadFileBytes(dir / "w.nza");
  const RunResult r = RunNza(dir.str(), {"a", "-q", "-m1", "-t4", "w.nza", "in/*"}, "ulimit -f 8192;");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(AfterBanner(r), " Error occered number -101\n");
  EXPECT_TRUE(Has(r.err, "Error: writing a scratch file in the temporary directory failed (File too large); w.nza was "
                         "taken back to its " + std::to_string(before.size()) + " bytes from before this run\n"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "scratch file in the temporary directory: File too large\n")) << r.err;
  EXPECT_FALSE(Has(r.err, "empty archive")) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "w.nza"), before);
  EXPECT_EQ(RunNza(dir.str(), {"a", "-q", "w.nza", "first.txt"}).status, 0);
}

// The system's reason follows the error line: a missing archive, an
// archive that cannot be opened for writing, a directory in the way.
TEST(Interruption, ErrorLinesAreFollowedByTheSystemsReason) {
  TempDir dir;
  WriteFileText(dir / "f.txt", "data");
  // The system's own words: POSIX's here, Windows has its own.
#ifdef _WIN32
  const std::string missing = "", directory = "";
#else
  const std::string missing = "No such file or directory\n", directory = "Is a directory\n";
#endif
  RunResult r = RunNza(dir.str(), {"x", "missing.nza", "*"});
  EXPECT_EQ(AfterBanner(r), " Error occered number -91\n");
  EXPECT_EQ(r.err.rfind("missing.nza: " + missing, 0), 0u) << r.err;
  r = RunNza(dir.str(), {"l", "missing.nza"});
  EXPECT_TRUE(Has(r.err, " Error occered number -100\nmissing.nza: " + missing)) << r.err;
  fs::create_directory(dir.path() / "d.nza");
  r = RunNza(dir.str(), {"c", "d.nza", "f.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.out, " Error occered number -91\n")) << r.out;
  EXPECT_TRUE(Has(r.err, "d.nza: " + directory)) << r.err;
}

}  // namespace
}  // namespace nza::test
