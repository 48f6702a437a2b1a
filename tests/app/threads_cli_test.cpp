// -t through the real program: what a multi-threaded run prints, writes and
// returns against one thread, for intact and damaged archives of several
// blocks and for names that repeat across blocks.
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <tuple>
#include <utility>

#include "platform/file_info.h"
#include "tests/app/run_binary.h"
#include "tests/app/tree_files.h"

namespace nza::test {
namespace {

std::string WithoutTimes(const std::string& out) {
  return std::regex_replace(out, std::regex("Time: [0-9]+\\.[0-9]s"), "Time: X");
}

// Words with a seed of their own, so that files differ but compress.
std::string Words(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"solid ", "block ", "thread ", "window ", "piece\n", "chunk ", "stream "};
  std::string text;
  while (text.size() < size) text += words[rng() % 7];
  text.resize(size);
  return text;
}

// Offsets of the blocks of an archive that hold entries (not the blocks of
// file information that follow them), from their headers.
std::vector<size_t> BlockStarts(const Bytes& archive) {
  std::vector<size_t> starts;
  size_t pos = 26;
  const uint32_t count = archive[4] | archive[5] << 8 | archive[6] << 16 | static_cast<uint32_t>(archive[7]) << 24;
  for (uint32_t b = 0; b < count && pos + 28 <= archive.size(); ++b) {
    const uint32_t files = archive[pos + 16] | archive[pos + 17] << 8 | archive[pos + 18] << 16 |
                           static_cast<uint32_t>(archive[pos + 19]) << 24;
    if (files > 0) starts.push_back(pos);
    uint64_t body = 0;
    for (int i = 7; i >= 0; --i) body = body << 8 | archive[pos + static_cast<size_t>(i)];
    pos += 28 + static_cast<size_t>(body);
  }
  return starts;
}

TEST(Threads, CreateWithThreadsPrintsWhatOneThreadPrintsAndExtractsTheSame) {
  TempDir work;
  // 40 MB in files of 1 MB (a few KB of words repeated, quick to compress)
  // and a few small and empty ones: several groups.
  for (int i = 0; i < 40; ++i) {
    const std::string unit = Words(5000 + static_cast<size_t>(i) * 100, static_cast<uint32_t>(i));
    std::string data;
    while (data.size() < (1u << 20)) data += unit;
    WriteFileText(work / ("in/part" + std::to_string(i) + ".txt"), data);
  }
  WriteFileText(work / "in/empty.txt", "");
  WriteFileText(work / "in/small.c", "int main() { return 0; }\n");

  const RunResult one = RunNza(work.str(), {"c", "-m1", "one.nza", "in/*"});
  const RunResult four = RunNza(work.str(), {"c", "-m1", "-t4", "four.nza", "in/*"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(WithoutTimes(four.out), WithoutTimes(one.out));
  EXPECT_EQ(four.err, "");
  EXPECT_GT(BlockStarts(ReadFileBytes(work / "four.nza")).size(), 1u);
  EXPECT_EQ(BlockStarts(ReadFileBytes(work / "one.nza")).size(), 1u);

  // Quiet runs print no progress lines and no line feed after them.
  const RunResult quietOne = RunNza(work.str(), {"c", "-m1", "-q", "q1.nza", "in/*"});
  const RunResult quietFour = RunNza(work.str(), {"c", "-m1", "-q", "-t4", "q4.nza", "in/*"});
  EXPECT_EQ(WithoutTimes(quietFour.out), WithoutTimes(quietOne.out));
  EXPECT_EQ(ReadFileBytes(work / "q4.nza"), ReadFileBytes(work / "four.nza"));

  // -t1 for c is one block, the archive of a run without -t.
  const RunResult single = RunNza(work.str(), {"c", "-m1", "-t1", "single.nza", "in/*"});
  ASSERT_EQ(single.status, 0);
  EXPECT_EQ(ReadFileBytes(work / "single.nza"), ReadFileBytes(work / "one.nza"));

  for (const char* threads : {"-t1", "-t4", "-t"}) {
    const std::string out = work / std::string("out").append(threads);
    const RunResult x = RunNza(work.str(), {"x", threads, "four.nza", "*", out});
    ASSERT_EQ(x.status, 0) << threads << x.err;
    EXPECT_EQ(CompareTrees(work.path() / "in", fs::path(out) / "in"), "") << threads;
    const RunResult t = RunNza(work.str(), {"t", threads, "four.nza", "*"});
    EXPECT_EQ(t.status, 0);
    EXPECT_NE(t.out.find("Tested 42 file(s)."), std::string::npos) << t.out;
  }
  const RunResult x1 = RunNza(work.str(), {"x", "-t1", "four.nza", "*", work / "o1"});
  const RunResult x4 = RunNza(work.str(), {"x", "-t4", "four.nza", "*", work / "o4"});
  EXPECT_EQ(std::regex_replace(WithoutTimes(x4.out), std::regex("/o4/"), "/o1/"), WithoutTimes(x1.out));

  // -i: the groups are compressed at once too, each block with its CRCs;
  // the archive extracts with one thread and with the default.
  const RunResult infoOne = RunNza(work.str(), {"c", "-m1", "-i", "i1.nza", "in/*"});
  const RunResult infoFour = RunNza(work.str(), {"c", "-m1", "-i", "-t4", "i4.nza", "in/*"});
  ASSERT_EQ(infoFour.status, 0) << infoFour.err;
  EXPECT_EQ(WithoutTimes(infoFour.out), WithoutTimes(infoOne.out));
  EXPECT_EQ(infoFour.err, "");
  EXPECT_EQ(BlockStarts(ReadFileBytes(work / "i4.nza")).size(), BlockStarts(ReadFileBytes(work / "four.nza")).size());
  for (const std::vector<std::string>& threads : {std::vector<std::string>{"-t1"}, std::vector<std::string>{}}) {
    const std::string out = work / (threads.empty() ? "i-default" : "i-one");
    std::vector<std::string> args = {"x"};
    args.insert(args.end(), threads.begin(), threads.end());
    args.insert(args.end(), {"i4.nza", "*", out});
    const RunResult x = RunNza(work.str(), args);
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(CompareTrees(work.path() / "in", fs::path(out) / "in"), "") << out;
  }
}

// Three blocks; d/same.txt is in the first and the last with different
// contents.
void BuildRepeatedNames(const TempDir& work) {
  WriteFileText(work / "v1/d/same.txt", Words(300000, 1));
  WriteFileText(work / "v1/d/other.txt", Words(200000, 2));
  WriteFileText(work / "v2/d/x.bin", Words(200000, 3));
  WriteFileText(work / "v3/d/same.txt", Words(250000, 4));
  for (const char* v : {"v1", "v2", "v3"}) {
    ASSERT_EQ(RunNza((work.path() / v).string(), {"a", "-i0", "-m1", work / "r.nza", "d/*"}).status, 0);
  }
}

TEST(Threads, LaterEntryOfARepeatedNameWinsAsWithOneThread) {
  TempDir work;
  BuildRepeatedNames(work);
  const std::vector<std::vector<std::string>> selections = {{"*"}, {"d/same.txt"}, {"*.txt"}};
  for (const std::vector<std::string>& patterns : selections) {
    std::vector<RunResult> runs;
    for (const char* threads : {"-t1", "-t3"}) {
      const std::string out = work / std::string("o").append(threads);
      std::vector<std::string> args = {"x", threads, "r.nza"};
      args.insert(args.end(), patterns.begin(), patterns.end());
      args.push_back(out);
      runs.push_back(RunNza(work.str(), args));
      EXPECT_EQ(ReadFileText(out + "/d/same.txt"), Words(250000, 4)) << threads;
      fs::remove_all(out);
    }
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(std::regex_replace(WithoutTimes(runs[1].out), std::regex("o-t3"), "o-t1"), WithoutTimes(runs[0].out));
    EXPECT_EQ(runs[1].err, runs[0].err);
  }
}

TEST(Threads, DamagedBlockIsReportedAsWithOneThread) {
  TempDir work;
  BuildRepeatedNames(work);
  const Bytes intact = ReadFileBytes(work / "r.nza");
  const std::vector<size_t> starts = BlockStarts(intact);
  ASSERT_EQ(starts.size(), 3u);
  struct Case {
    const char* what;
    size_t block;                       // which block's chunks are overwritten
    std::vector<std::string> patterns;  // what is tested and extracted
  };
  const std::vector<Case> cases = {
      {"middle block, everything selected", 1, {"*"}},
      {"first block, everything selected", 0, {"*"}},
      {"middle block, no file of it selected", 1, {"*.txt"}},
      {"last block, only a file of the first selected", 2, {"d/other.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = intact;
    // Past the header and entries: the chunk flags and data of the block.
    const size_t from = starts[c.block] + 28 + 40;
    const size_t to = c.block + 1 < starts.size() ? starts[c.block + 1] : damaged.size();
    for (size_t i = from; i < to; ++i) damaged[i] = 0xFF;
    WriteFileBytes(work / "bad.nza", damaged);
    for (const char* command : {"t", "x"}) {
      std::vector<RunResult> runs;
      for (const char* threads : {"-t1", "-t4"}) {
        std::vector<std::string> args = {command, threads, "bad.nza"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        if (std::string(command) == "x") args.push_back(work / "out");
        runs.push_back(RunNza(work.str(), args));
        fs::remove_all(work.path() / "out");
      }
      EXPECT_EQ(WithoutTimes(runs[1].out), WithoutTimes(runs[0].out)) << command;
      EXPECT_EQ(runs[1].err, runs[0].err) << command;
      EXPECT_EQ(runs[1].status, runs[0].status) << command;
    }
  }
}

// Runs command (x or t) on archive with -t1 and with -t4, into out-t1 and
// out-t4 for x, and checks that both print, report and return the same.
// The outputs are left for the caller.
void ExpectSameRunsOnThreads(const TempDir& work, const std::string& command, const std::string& archive,
                             const std::string& what) {
  std::vector<RunResult> runs;
  for (const char* threads : {"-t1", "-t4"}) {
    std::vector<std::string> args = {command, threads, archive, "*"};
    if (command == "x") args.push_back(work / (std::string("out") + threads));
    runs.push_back(RunNza(work.str(), args));
  }
  const std::regex out4("out-t4");
  EXPECT_EQ(std::regex_replace(WithoutTimes(runs[1].out), out4, "out-t1"), WithoutTimes(runs[0].out))
      << what << ", " << command;
  EXPECT_EQ(std::regex_replace(runs[1].err, out4, "out-t1"), runs[0].err) << what << ", " << command;
  EXPECT_EQ(runs[1].status, runs[0].status) << what << ", " << command;
}

// Blocks whose files meet: a name that is a file in one block and a
// directory in another, in either order, and one name in every block. The
// files of one block must meet what the blocks before it left, as with one
// thread.
TEST(Threads, BlocksWhoseFilesMeetAreWrittenInArchiveOrder) {
  const struct {
    const char* what;
    std::vector<std::vector<std::pair<std::string, std::string>>> blocks;  // name, contents
  } cases[] = {
      {"a file, then a directory of that name",
       {{{"d", Words(100000, 1)}}, {{"d/x", Words(100000, 2)}, {"e.txt", Words(50000, 3)}}, {{"f", "f\n"}}}},
      {"a directory, then a file of that name",
       {{{"d/x", Words(100000, 4)}}, {{"g.txt", Words(80000, 5)}}, {{"d", Words(90000, 6)}}}},
      {"one name in every block",
       {{{"s.txt", Words(120000, 7)}}, {{"s.txt", Words(60000, 8)}}, {{"s.txt", Words(30000, 9)}}}},
  };
  for (const auto& c : cases) {
    TempDir work;
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      std::string source = work / "v";
      source += std::to_string(b);
      std::vector<std::string> args = {"a", "-m1", work / "r.nza"};
      for (const auto& [name, contents] : c.blocks[b]) {
        WriteFileText(source + "/" + name, contents);
        args.push_back(name);
      }
      ASSERT_EQ(RunNza(source, args).status, 0) << c.what;
    }
    ExpectSameRunsOnThreads(work, "x", "r.nza", c.what);
    EXPECT_EQ(CompareTrees(work.path() / "out-t1", work.path() / "out-t4"), "") << c.what;
  }
}

// An -i archive of three blocks whose middle one holds a stored file with a
// flipped bit: only its CRC shows the damage, and a worker finds it. The run
// reports it as one thread does, keeps the bytes under the damaged name, and
// restores the modes and times of the other blocks' files.
TEST(Threads, CrcMismatchFoundByAWorkerIsReportedAsWithOneThread) {
  TempDir work;
  WriteFileText(work / "v0/a.txt", Words(150000, 11));
  std::string noise(200000, '\0');
  std::mt19937 rng(5);
  for (char& ch : noise) ch = static_cast<char>(rng());
  WriteFileText(work / "v1/noise.bin", noise);
  WriteFileText(work / "v2/z.txt", Words(100000, 12));
  ASSERT_TRUE(platform::SetEntryInfo(work / "v0/a.txt", 0640, 1000000000, false));
  ASSERT_TRUE(platform::SetEntryInfo(work / "v2/z.txt", 0600, 1100000000, false));
  const char* names[] = {"a.txt", "noise.bin", "z.txt"};
  for (int b = 0; b < 3; ++b) {
    std::string source = work / "v";
    source += std::to_string(b);
    ASSERT_EQ(RunNza(source, {"a", "-i", "-m1", work / "r.nza", names[b]}).status, 0);
  }
  Bytes archive = ReadFileBytes(work / "r.nza");
  const std::vector<size_t> starts = BlockStarts(archive);
  ASSERT_EQ(starts.size(), 3u);
  archive[(starts[1] + starts[2]) / 2] ^= 0x10;
  WriteFileBytes(work / "r.nza", archive);

  ExpectSameRunsOnThreads(work, "t", "r.nza", "a flipped bit");
  ExpectSameRunsOnThreads(work, "x", "r.nza", "a flipped bit");
  const RunResult tested = RunNza(work.str(), {"t", "-t4", "r.nza", "*"});
  EXPECT_NE(tested.err.find("Error: noise.bin is damaged (CRC mismatch)"), std::string::npos) << tested.err;
  EXPECT_NE(tested.status, 0);

  const fs::path out = work.path() / "out-t4";
  EXPECT_FALSE(fs::exists(out / "noise.bin"));
  EXPECT_EQ(fs::file_size(out / "noise.bin.damaged"), noise.size());
  EXPECT_EQ(ReadFileText((out / "a.txt").string()), Words(150000, 11));
  EXPECT_EQ(ReadFileText((out / "z.txt").string()), Words(100000, 12));
  for (const auto& [name, mtime, mode] : {std::tuple<const char*, int64_t, uint32_t>{"a.txt", 1000000000, 0640},
                                          {"z.txt", 1100000000, 0600}}) {
    platform::EntryStatus status;
    ASSERT_TRUE(platform::GetEntryStatus((out / name).generic_string(), &status)) << name;
    EXPECT_EQ(status.mtime, mtime) << name;
#ifndef _WIN32
    EXPECT_EQ(status.permissions, mode) << name;
#else
    (void)mode;
#endif
  }
}

TEST(Threads, ThreadOptionIsLowercaseAndTakesDigits) {
  TempDir work;
  WriteFileText(work / "f.txt", "some text\n");
  EXPECT_EQ(RunNza(work.str(), {"c", "-T4", "a.nza", "f.txt"}).out, std::string(kBanner) + " Unknown flag: 'T'\n");
  for (const char* option : {"-t", "-t0", "-t2", "-t999999999999", "-tx"}) {
    const RunResult r = RunNza(work.str(), {"c", option, "a.nza", "f.txt"});
    // A count clamped to the most, or no count at all after -t text, is named.
    const bool warned = std::string(option) == "-t999999999999" || std::string(option) == "-tx";
    EXPECT_EQ(r.status, warned ? 3 : 0) << option;
    EXPECT_NE(r.out.find("Compressed 1 files"), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace nza::test
