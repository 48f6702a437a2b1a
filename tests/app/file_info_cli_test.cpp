// -i and l -v from the command line: what is printed where, and the exit
// statuses of damaged archives.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/app/run_binary.h"

namespace nza::test {
namespace {

TEST(FileInfoOptions, LettersAreTakenWhereverTheyStand) {
  const struct {
    std::vector<const char*> argv;
    bool keepInfo, verbose;
  } cases[] = {
      {{"nza32", "c", "-i", "a.nza", "f"}, true, false},
      {{"nza32", "a", "-r", "-i", "-m1", "a.nza", "f"}, true, false},
      {{"nza32", "l", "-v", "a.nza"}, true, true},
      {{"nza32", "c", "-i0", "a.nza", "f"}, false, false},
      {{"nza32", "a", "-i0", "-i", "a.nza", "f"}, true, false},  // the last one counts
      {{"nza32", "c", "-i", "-i0", "a.nza", "f"}, false, false},
      {{"nza32", "c", "a.nza", "-i0"}, true, false},  // after the archive: a name
  };
  for (const auto& c : cases) {
    app::RunOptions options;
    const app::ParseResult r = app::ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), &options);
    EXPECT_EQ(r.outcome, app::ParseOutcome::Run);
    EXPECT_EQ(options.keepFileInfo, c.keepInfo) << c.argv[2];
    EXPECT_EQ(options.verbose, c.verbose) << c.argv[2];
  }
  // As the other extensions' letters, in lower case only.
  for (const char* upper : {"-I", "-V"}) {
    const char* argv[] = {"nza32", "c", upper, "a.nza"};
    app::RunOptions options;
    const app::ParseResult r = app::ParseCommandLine(4, argv, &options);
    EXPECT_EQ(r.outcome, app::ParseOutcome::UnknownFlag) << upper;
  }
}

class FileInfoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(dir / "w/a.txt", "alpha\n");
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i * 7919 % 10007) + "\n";
    WriteFileText(dir / "w/b.log", big);
  }
  TempDir dir;
};

TEST_F(FileInfoRun, PlainListingIsTheSameAndTheDetailedOneHasOneLinePerName) {
  ASSERT_EQ(RunNza(dir / "w", {"c", "-i", "../i.nza", "a.txt", "b.log"}).status, 0);
  ASSERT_EQ(RunNza(dir / "w", {"c", "-i0", "../p.nza", "a.txt", "b.log"}).status, 0);
  // File information is the default: -i changes nothing.
  ASSERT_EQ(RunNza(dir / "w", {"c", "../d.nza", "a.txt", "b.log"}).status, 0);
  // With threads the block that keeps file information is still written whole.
  ASSERT_EQ(RunNza(dir / "w", {"c", "-i", "-t4", "../t.nza", "a.txt", "b.log"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "t.nza"), ReadFileBytes(dir / "i.nza"));
  EXPECT_EQ(ReadFileBytes(dir / "d.nza"), ReadFileBytes(dir / "i.nza"));
  const RunResult withInfo = RunNza(dir.str(), {"l", "i.nza"});
  const RunResult plain = RunNza(dir.str(), {"l", "p.nza"});
  EXPECT_EQ(withInfo.out, plain.out);
  EXPECT_EQ(withInfo.status, 0);

  const RunResult detailed = RunNza(dir.str(), {"l", "-v", "i.nza"});
  EXPECT_EQ(detailed.status, 0);
  EXPECT_EQ(detailed.err, "");
  const size_t line = detailed.out.find("-rw");
  ASSERT_NE(line, std::string::npos) << detailed.out;
  const std::string first = detailed.out.substr(line, detailed.out.find('\n', line) - line);
  // With the run's file-information block: the owner (padded to 17) and nanoseconds too.
  EXPECT_EQ(first.size(),
            std::string("-rw-r--r-- user/group              140064 2026-12-25 14:00:00.000000000 01234567 b.log").size())
      << first;
  EXPECT_NE(detailed.out.find(" b.log\n"), std::string::npos);
  EXPECT_NE(detailed.out.find(" a.txt\n"), std::string::npos);
  EXPECT_NE(detailed.out.find("\n2 files in total.\n"), std::string::npos);
  const RunResult detailedPlain = RunNza(dir.str(), {"l", "-v", "p.nza"});
  EXPECT_NE(detailedPlain.out.find("-                     6 -                   -        a.txt\n"), std::string::npos)
      << detailedPlain.out;
}

TEST_F(FileInfoRun, DamagedFileIsNamedAndTheRunFails) {
  ASSERT_EQ(RunNza(dir / "w", {"c", "-i", "../i.nza", "a.txt", "b.log"}).status, 0);
  Bytes archive = ReadFileBytes(dir / "i.nza");
  archive[archive.size() - 100] ^= 0x10;
  WriteFileBytes(dir / "i.nza", archive);

  const RunResult tested = RunNza(dir.str(), {"t", "i.nza", "*"});
  EXPECT_EQ(tested.status, 2);
  // Named whichever check caught it: the CRC, or the decoder itself.
  EXPECT_NE(tested.err.find("damaged"), std::string::npos) << tested.err << tested.out;
  EXPECT_NE(tested.err.find("b.log"), std::string::npos) << tested.err;

  const RunResult listed = RunNza(dir.str(), {"l", "-v", "i.nza"});
  EXPECT_EQ(listed.status, 2);
  EXPECT_NE(listed.out.find(" b.log (damaged)\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\n2 files in total.\n"), std::string::npos);

  std::filesystem::create_directories(dir / "out");
  const RunResult extracted = RunNza(dir / "out", {"x", "../i.nza", "*"});
  EXPECT_EQ(extracted.status, 2);
  EXPECT_NE(extracted.err.find("damaged"), std::string::npos) << extracted.err;
  EXPECT_NE(extracted.err.find("b.log"), std::string::npos) << extracted.err;
  // b.log comes first (sorted by extension); a.txt, when its bytes could be
  // decoded after the damage, is intact.
  if (std::filesystem::exists(dir / "out/a.txt")) {
    EXPECT_EQ(ReadFileText(dir / "out/a.txt"), "alpha\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out/b.log"));
}

}  // namespace
}  // namespace nza::test
