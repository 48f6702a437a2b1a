// The output options -oDIR (where x writes) and -q (no progress lines), run
// through the built nza32: what they change, and that everything else stays
// as it is without them.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "tests/app/run_binary.h"

namespace nza::test {
namespace {

namespace fs = std::filesystem;

std::string AfterBanner(const RunResult& r) {
  EXPECT_EQ(r.out.substr(0, std::string(kBanner).size()), kBanner);
  return r.out.substr(std::min(r.out.size(), std::string(kBanner).size()));
}

// The elapsed time is the one part of the output that differs between runs.
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("Time: [0-9]+\\.[0-9]s"), "Time: T");
}

// Drops every progress line: from a carriage return up to the next carriage
// return or line feed, and the line feed that ends the last one.
std::string WithoutProgress(const std::string& text) {
  return std::regex_replace(text, std::regex("(\rCompressing \\.\\.\\. [^\r\n]*)+\n"), "");
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

// An archive of three files, one in a subdirectory, made in dir/src; the
// extensions give them a fixed order.
struct Packed {
  TempDir dir;
  Packed() {
    WriteFileText(dir / "src/one.aa", "the first file");
    WriteFileText(dir / "src/two.bb", std::string(3000, 'x'));
    WriteFileText(dir / "src/sub/three.cc", "below");
    const RunResult r = RunNza(dir / "src", {"c", "-r", "../p.nza", "one.aa", "two.bb", "sub"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    fs::create_directories(dir.path() / "run");
  }
  std::string run() const { return dir / "run"; }
};

TEST(QuietOption, LeavesOutExactlyTheProgressLines) {
  TempDir dir;
  WriteFileText(dir / "a.txt", "some text to pack");
  WriteFileText(dir / "empty", "");
  WriteFileText(dir / "d/b.bin", std::string(5000, 'b'));
  struct Case {
    std::vector<std::string> args;  // -q goes right after the command
  };
  const std::vector<Case> cases = {
      {{"c", "one.nza", "a.txt"}},
      {{"c", "-r", "all.nza", "a.txt", "empty", "d"}},
      {{"a", "-m1", "all.nza", "a.txt"}},          // an append
      {{"c", "none.nza", "nothing*"}},             // nothing collected: no progress to leave out
      {{"x", "all.nza", "*", dir / "out"}},        // no progress lines in the reading commands
      {{"t", "all.nza", "*"}},
      {{"l", "all.nza"}},
      {{"x", "missing.nza", "*"}},                 // an error line
  };
  for (const Case& c : cases) {
    std::vector<std::string> quiet = c.args;
    quiet.insert(quiet.begin() + 1, "-q");
    // The archive of the plain run is kept aside and the quiet run makes it
    // again from the same state, so both must be the same bytes.
    const std::string archive = c.args[c.args[1][0] == '-' ? 2 : 1];
    const Bytes before = fs::exists(dir.path() / archive) ? ReadFileBytes(dir / archive) : Bytes();
    const RunResult plain = RunNza(dir.str(), c.args);
    const Bytes plainArchive = fs::exists(dir.path() / archive) ? ReadFileBytes(dir / archive) : Bytes();
    if (!before.empty()) WriteFileBytes(dir / archive, before);
    else fs::remove(dir.path() / archive);
    const RunResult q = RunNza(dir.str(), quiet);
    const Bytes quietArchive = fs::exists(dir.path() / archive) ? ReadFileBytes(dir / archive) : Bytes();

    EXPECT_EQ(q.status, plain.status) << Joined(quiet);
    EXPECT_EQ(WithoutTimes(q.out), WithoutTimes(WithoutProgress(plain.out))) << Joined(quiet);
    EXPECT_EQ(q.out.find('\r'), std::string::npos) << Joined(quiet);
    EXPECT_EQ(q.err, plain.err) << Joined(quiet);
    EXPECT_EQ(quietArchive, plainArchive) << Joined(quiet);
  }
  // The plain runs still show their progress.
  const RunResult r = RunNza(dir.str(), {"c", "one.nza", "a.txt"});
  EXPECT_NE(r.out.find("\rCompressing ... a.txt  - 100%\n"), std::string::npos) << r.out;
}

TEST(QuietOption, OnlyTheLowerCaseLetter) {
  TempDir dir;
  const RunResult r = RunNza(dir.str(), {"c", "-Q", "x.nza", "f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(AfterBanner(r), " Unknown flag: 'Q'\n");
  EXPECT_FALSE(fs::exists(dir.path() / "x.nza"));
}

TEST(OutputDirectoryOption, ExtractsBelowTheDirectory) {
  Packed p;
  const std::string absolute = p.dir / "abs/target";
  struct Case {
    std::string option;  // the -o argument
    std::string prefix;  // what the printed paths start with
    std::string where;   // where the files land, below run/ (or absolute)
  };
  const std::vector<Case> cases = {
      {"-oout", "out/", "out"},
      {"-oa/b/c", "a/b/c/", "a/b/c"},         // created along the way
      {"-oout2/", "out2/", "out2"},           // no doubled '/'
      {"-oout3//", "out3/", "out3"},
      {"-oback\\slash", "back/slash/", "back/slash"},
      {"-o.", "./", "."},
      {"-o..", "../", ".."},
      {"-o" + absolute, absolute + "/", absolute},
  };
  for (const Case& c : cases) {
    const RunResult r = RunNza(p.run(), {"x", c.option, "../p.nza", "*"});
    EXPECT_EQ(r.status, 0) << c.option << r.err;
    EXPECT_EQ(WithoutTimes(AfterBanner(r)), c.prefix + "one.aa\n" + c.prefix + "two.bb\n" + c.prefix +
                                                "sub/three.cc\n Time: T Extracted 3 file(s).\n")
        << c.option;
    EXPECT_EQ(r.err, "") << c.option;
    const fs::path root = fs::path(c.where).is_absolute() ? fs::path(c.where) : p.dir.path() / "run" / c.where;
    EXPECT_EQ(ReadFileText((root / "one.aa").generic_string()), "the first file") << c.option;
    EXPECT_EQ(ReadFileText((root / "sub/three.cc").generic_string()), "below") << c.option;
    EXPECT_EQ(ReadFileText((root / "two.bb").generic_string()), std::string(3000, 'x')) << c.option;
  }
}

TEST(OutputDirectoryOption, WinsOverTheLastArgumentAndIsLeftToX) {
  Packed p;
  // With -o the last argument is a pattern, even one that the old rule takes
  // as the directory; a note on standard error says so, and as a pattern it
  // selects nothing (status 3, named).
  const std::string old = p.dir / "old";
  RunResult r = RunNza(p.run(), {"x", "-onew", "../p.nza", "*.aa", "*.cc", old});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(WithoutTimes(AfterBanner(r)), "new/one.aa\nnew/sub/three.cc\n Time: T Extracted 2 file(s).\n");
  EXPECT_EQ(r.err, "Note: extracting into new (from -o); " + old + " is taken as a pattern\nWarning: " + old +
                       ": no file in the archive matches\n");
  EXPECT_FALSE(fs::exists(p.dir.path() / "old"));
  // Without -o the old rule holds.
  r = RunNza(p.run(), {"x", "../p.nza", "*.bb", old});
  EXPECT_EQ(WithoutTimes(AfterBanner(r)), old + "/two.bb\n Time: T Extracted 1 file(s).\n");
  EXPECT_EQ(ReadFileText(p.dir / "old/two.bb"), std::string(3000, 'x'));

  // The last -o counts.
  r = RunNza(p.run(), {"x", "-ofirst", "-osecond", "../p.nza", "one.aa"});
  EXPECT_EQ(WithoutTimes(AfterBanner(r)), "second/one.aa\n Time: T Extracted 1 file(s).\n");
  EXPECT_FALSE(fs::exists(p.dir.path() / "run/first"));

  // t writes nothing and so has no use for a directory; c, a and l ignore -o
  // as x ignores the compression options.
  const auto before = fs::directory_iterator(p.dir.path() / "run");
  const size_t entries = static_cast<size_t>(std::distance(before, fs::directory_iterator()));
  r = RunNza(p.run(), {"t", "-ogone", "../p.nza", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(WithoutTimes(AfterBanner(r)), "one.aa\ntwo.bb\nsub/three.cc\n Time: T. Tested 3 file(s).\n");
  r = RunNza(p.run(), {"l", "-ogone", "../p.nza"});
  EXPECT_EQ(AfterBanner(r), "one.aa\ntwo.bb\nsub/three.cc\n3 files in total.\n");
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(p.dir.path() / "run"), fs::directory_iterator())),
            entries);
  WriteFileText(p.dir / "run/f.txt", "f");
  r = RunNza(p.run(), {"c", "-ogone", "q.nza", "f.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(p.dir.path() / "run/gone"));
}

TEST(OutputDirectoryOption, UsageErrors) {
  Packed p;
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"x", "-o", "../p.nza", "*"}, "",
       " No directory after -o: write it attached, as in -oout. Type nza32 -h for help.\n"},
      {{"x", "-Oout", "../p.nza", "*"}, " Unknown flag: 'O'\n", ""},
  };
  for (const Case& c : cases) {
    const RunResult r = RunNza(p.run(), c.args);
    EXPECT_EQ(r.status, 1) << Joined(c.args);
    EXPECT_EQ(AfterBanner(r), c.out) << Joined(c.args);
    EXPECT_EQ(r.err, c.err) << Joined(c.args);
  }
  EXPECT_TRUE(fs::is_empty(p.dir.path() / "run")) << "a usage error extracts nothing";
}

TEST(ExtensionOptions, TheFullHelpNamesThem) {
  TempDir dir;
  const RunResult r = RunNza(dir.str(), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-oDIR"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-q "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace nza::test
