// -t through the real program: what a multi-threaded run prints, writes and
// returns against one thread, for intact and damaged archives of several
// blocks and for names that repeat across blocks.
#include <gtest/gtest.h>

#include <random>
#include <regex>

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

// Offsets of the blocks of an archive, from their headers.
std::vector<size_t> BlockStarts(const Bytes& archive) {
  std::vector<size_t> starts;
  size_t pos = 26;
  const uint32_t count = archive[4] | archive[5] << 8 | archive[6] << 16 | static_cast<uint32_t>(archive[7]) << 24;
  for (uint32_t b = 0; b < count && pos + 28 <= archive.size(); ++b) {
    starts.push_back(pos);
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
    ASSERT_EQ(RunNza((work.path() / v).string(), {"a", "-m1", work / "r.nza", "d/*"}).status, 0);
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

TEST(Threads, ThreadOptionIsLowercaseAndTakesDigits) {
  TempDir work;
  WriteFileText(work / "f.txt", "some text\n");
  EXPECT_EQ(RunNza(work.str(), {"c", "-T4", "a.nza", "f.txt"}).out, std::string(kBanner) + " Unknown flag: 'T'\n");
  for (const char* option : {"-t", "-t0", "-t2", "-t999999999999", "-tx"}) {
    const RunResult r = RunNza(work.str(), {"c", option, "a.nza", "f.txt"});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_NE(r.out.find("Compressed 1 files"), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace nza::test
