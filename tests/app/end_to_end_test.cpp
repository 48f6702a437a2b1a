// Trees of generated files in the shapes of a real system (documentation,
// programs, a library) through create, append, list, extract and test,
// compared byte for byte after extraction.
#include <gtest/gtest.h>
#include <random>
#include <regex>

#include "tests/app/run_binary.h"
#include "tests/app/tree_files.h"
#include "tests/support/sample_data.h"

namespace nza::test {
namespace {

// Documentation, executables, a library and small generated files: empty
// files, files over 1 MB, names sharing prefixes and extensions.
void BuildTree(const fs::path& root, uint64_t docBudget) {
  // Per package: a copyright text, a compressed changelog, sometimes a README
  // and release notes one directory down, within docBudget bytes in all.
  uint64_t left = docBudget;
  uint32_t seed = 100;
  for (const char* pkg : {"apt", "bash", "base-files", "adduser", "bzip2", "git", "cmake-data", "coreutils", "gcc-12"}) {
    const fs::path dir = root / "docs" / pkg;
    const struct {
      const char* name;
      size_t size;
      bool compressed;
    } files[] = {{"copyright", 3000 + 700 * (seed % 9), false},
                 {"changelog.Debian.gz", 1500 + 400 * (seed % 7), true},
                 {"README", seed % 2 ? 9000u : 0u, false},
                 {"notes/NEWS", seed % 3 == 0 ? 20000u : 0u, false}};
    for (const auto& f : files) {
      if (f.size == 0 || f.size > left) continue;
      const Bytes b = f.compressed ? GeneratedCompressed(f.size, ++seed) : GeneratedEnglish(f.size, ++seed);
      WriteFileBytes((dir / f.name).string(), b);
      left -= f.size;
    }
    ++seed;
  }
  WriteFileBytes((root / "bin/bash").string(), GeneratedMachineCode(1200000, 11));
  WriteFileBytes((root / "bin/ls").string(), GeneratedMachineCode(140000, 12));
  WriteFileBytes((root / "lib/libz.so.1").string(), GeneratedLibrary(120000, 13));
  const fs::path gen = root / "gen";
  WriteFileText((gen / "empty").string(), "");
  WriteFileText((gen / "sub/empty.txt").string(), "");
  for (const char* name : {"a.txt", "a.txt2", "ab.txt", "a.tx", "abc/a.txt", "abc/a.txt.bak", "noext"}) {
    WriteFileText((gen / name).string(), std::string("contents of ") + name + "\n");
  }
  // A text-like file over 1 MB and an incompressible one.
  std::mt19937 rng(12345);
  const char* words[] = {"archive ", "block ", "stream ", "window ", "match ", "literal ", "\n", "range "};
  std::string text;
  while (text.size() < 1200000) text += words[rng() % 8];
  WriteFileText((gen / "big.txt").string(), text);
  Bytes noise(300000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  WriteFileBytes((gen / "noise.bin").string(), noise);
}

size_t FileCount(const fs::path& root) { return TreeContents(root).size(); }

std::string Count(const std::string& out, const std::string& before, const std::string& after) {
  const std::regex re(before + "([0-9]+)" + after);
  std::smatch m;
  return std::regex_search(out, m, re) ? m[1].str() : "?";
}

class LevelRoundTrip : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(LevelRoundTrip, RealTreeExtractsByteForByte) {
  TempDir work;
  BuildTree(work.path() / "tree", 600000);
  const std::string files = std::to_string(FileCount(work.path() / "tree"));

  std::vector<std::string> args = {"c", "-r"};
  for (const std::string& o : GetParam()) args.push_back(o);
  args.insert(args.end(), {"t.nza", "tree"});
  RunResult r = RunNza(work.str(), args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "Compressed ", " files"), files);

  r = RunNza(work.str(), {"x", "t.nza", "*", work / "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.out, "Extracted ", " file"), files);
  EXPECT_EQ(CompareTrees(work.path() / "tree", work.path() / "out/tree"), "");

  r = RunNza(work.str(), {"t", "t.nza", "*"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.out, "Tested ", " file"), files);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRoundTrip,
                         ::testing::Values(std::vector<std::string>{"-m1"}, std::vector<std::string>{"-m2"},
                                           std::vector<std::string>{"-m3"}, std::vector<std::string>{"-mh"},
                                           std::vector<std::string>{"-m2", "-fo"},
                                           std::vector<std::string>{"-mh", "-fo", "-dk64"},
                                           std::vector<std::string>{"-mx"},
                                           std::vector<std::string>{"-mx", "-fo", "-dk64"}));

TEST(EndToEnd, AppendedBlocksWithAWrappingWindow) {
  TempDir work;
  BuildTree(work.path() / "tree", 300000);
  // Three blocks, each with a 64 KB window that the files overrun many times.
  RunResult r = RunNza(work.str(), {"c", "-i0", "-dk64", "w.nza", "tree/bin/*", "tree/lib/*"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunNza(work.str(), {"a", "-i0", "-r", "-dk64", "-m3", "w.nza", "tree/docs"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunNza(work.str(), {"a", "-i0", "-r", "-dk64", "-m1", "w.nza", "tree/gen"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes archive = ReadFileBytes(work / "w.nza");
  ASSERT_GE(archive.size(), 26u);
  EXPECT_EQ(archive[4], 3);  // blockCount

  r = RunNza(work.str(), {"l", "w.nza"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Count(r.out, "\n", " files in total"), std::to_string(FileCount(work.path() / "tree")));
  // Listed block by block: the binaries first, the generated files last.
  EXPECT_LT(r.out.find("tree/bin/bash"), r.out.find("tree/gen/a.txt"));

  fs::create_directory(work.path() / "ex");
  r = RunNza((work.path() / "ex").string(), {"x", "../w.nza", "*"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CompareTrees(work.path() / "tree", work.path() / "ex/tree"), "");
  // Selecting from the middle block only.
  fs::create_directory(work.path() / "ex2");
  r = RunNza((work.path() / "ex2").string(), {"x", "../w.nza", "*/bash/*"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CompareTrees(work.path() / "tree/docs/bash", work.path() / "ex2/tree/docs/bash"), "");
  EXPECT_FALSE(fs::exists(work.path() / "ex2/tree/gen"));
}

}  // namespace
}  // namespace nza::test
