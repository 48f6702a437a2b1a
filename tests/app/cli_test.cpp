// The command line as a user sees it: the built nza32 run in a temporary
// directory, its output compared character for character.
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "tests/app/run_binary.h"

namespace nza::test {
namespace {

// Pins the program's texts and exit statuses: in these tests 1 answers a usage error, 2 a run that
// failed, 3 a run that finished with a warning and 0 a clean one. AfterBanner checks and strips
// the common start of the output, and the rest is compared with literals such as this one, so a
// changed space or line break in the usage text fails the -h case. Times vary from run to run, so
// lines holding one are matched by a regex instead.
const char* kUsage =
    "\n"
    " Usage: nza32 command [options] arcfile files .. [out dir]\n"
    "        nza32 c/a [options]  xx.nza file1 file2 ... \n"
    "              to create new or append archive\n"
    "        nza32 l xx.nza *     to list files in archive.\n"
    "        nza32 x xx.nza * [r:\\outpath]  extract all files here [or to outpath]\n"
    "        nza32 t xx.nza *     test all files in archive.\n"
    "        options only works while compression\n"
    "             -r Recursively file scan\n"
    "             -m1 Fast -m2 Efficient -m3 Stronger than efficient\n"
    "             -d## / -dk##  dictionary size ##MB or ##kb.Ranges from 64KB-512MB\n"
    "             -fo  disable all filters.Hurts compression on most cases.\n"
    "             Default is -m2 -d32 Efficient and 32MB dictionary size.\n"
    " Example:  nza32 c -r -m3 -d128 r:\\out.nza e:\\d\\t\\*\n"
    "           nza32 x r:\\out.nza *.bmp r:\\extracted\\\n"
    "           nza32 l r:\\out.nza *.exe\n";

// Everything after the banner, which every run prints first.
std::string AfterBanner(const RunResult& r) {
  // EXPECT lets the helper go on after a wrong banner, so the caller's own comparison is reported
  // as well.
  EXPECT_EQ(r.out.substr(0, std::string(kBanner).size()), kBanner);
  // The min keeps the start position within the string: substr throws std::out_of_range when it
  // starts past the end, which output shorter than the banner would cause.
  return r.out.substr(std::min(r.out.size(), std::string(kBanner).size()));
}

TEST(CommandLineRun, BannerUsageAndUsageErrors) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string rest;
  };
  // Order matters in the mixed cases: -r is valid, yet -7 after it still stops the run, and x with
  // options alone has no archive name left. For -H the message quotes just "-", not the whole
  // word.
  const std::vector<Case> cases = {
      {{}, 1, ""},
      {{"-h"}, 0, kUsage},
      {{"-H"}, 1, "Invalid command:\"-\"\n"},
      {{"q", "a.nza"}, 1, "Invalid command:\"q\"\n"},
      {{"a", "-z", "x.nza", "f"}, 1, " Unknown flag: 'z'\n"},
      {{"c", "-r", "-7", "x.nza"}, 1, " Unknown flag: '7'\n"},
      {{"c"}, 1, " No archive file given. Type nza32 -h for help.\n"},
      {{"x", "-r", "-m1"}, 1, " No archive file given. Type nza32 -h for help.\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunNza(dir.str(), c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined;
    EXPECT_EQ(AfterBanner(r), c.rest) << joined;
  }
  // Two of the cases name x.nza together with a bad flag, so creating the archive before all flags
  // are checked would show here.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.nza")) << "usage errors touch no file";
  // An unknown flag leaves an existing archive alone.
  WriteFileText(dir / "x.nza", "keep me");
  // Status 1 also tells when the run stopped: the text is no archive, and an append that got as
  // far as opening it would end with 2, as junk.nza does below.
  EXPECT_EQ(RunNza(dir.str(), {"a", "-z", "x.nza", "f"}).status, 1);
  EXPECT_EQ(ReadFileText(dir / "x.nza"), "keep me");
}

TEST(CommandLineRun, CreateAndAppendWithNothingToStore) {
  TempDir dir;
  const std::regex compressed("Compressed 0 files, Time: [0-9]+\\.[0-9]s\n");
  // A missing archive is still created as the empty archive; each argument
  // that collects nothing is named, and the run ends with status 3.
  for (const std::string cmd : {"c", "create", "a"}) {
    // Removed for each command, since an existing e.nza would take the other path, tested last
    // here: the file is left alone and a "nothing to store" warning is added.
    std::filesystem::remove(dir / "e.nza");
    const RunResult r = RunNza(dir.str(), {cmd, "-p", "-r", "e.nza", "nothing*", "no/such/dir/*"});
    EXPECT_EQ(r.status, 3) << cmd;
    EXPECT_TRUE(std::regex_match(AfterBanner(r), compressed)) << AfterBanner(r);
    // The two warnings differ: the first pattern searches a directory that exists and finds
    // nothing, the second names a directory that does not exist. They come in argument order.
    EXPECT_EQ(r.err, "Warning: nothing*: matches no file\nWarning: no/such/dir/*: no such file\n") << cmd;
    EXPECT_EQ(ReadFileBytes(dir / "e.nza"), EmptyArchiveBytes()) << cmd;
  }
  // Without any name the new archive is all that was asked for.
  std::filesystem::remove(dir / "e.nza");
  // Status 0, not 3: no argument failed to match, so there is nothing to warn about.
  EXPECT_EQ(RunNza(dir.str(), {"c", "e.nza"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "e.nza"), EmptyArchiveBytes());
  // A create with nothing to store leaves whatever was there.
  WriteFileText(dir / "e.nza", "not an archive at all");
  // Same command as above, but now e.nza exists, and that alone turns status 0 into 3 with a
  // warning.
  const RunResult r = RunNza(dir.str(), {"c", "e.nza"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(std::regex_match(AfterBanner(r), compressed)) << AfterBanner(r);
  EXPECT_EQ(r.err, "Warning: nothing to store: e.nza is left as it was\n");
  EXPECT_EQ(ReadFileText(dir / "e.nza"), "not an archive at all");
}

TEST(CommandLineRun, FailuresGiveTheirErrorLineAndStatus2) {
  TempDir dir;
  WriteFileText(dir / "junk.nza", "hello, this is not an archive");
  Bytes badFormat = EmptyArchiveBytes();
  // Changes one byte of a valid empty archive, so append gets past the check that rejects junk.nza
  // with -98 and stops at the next one with -97.
  badFormat[3] = 9;
  WriteFileBytes(dir / "format.nza", badFormat);
  WriteFileBytes(dir / "empty.nza", EmptyArchiveBytes());
  std::filesystem::create_directory(dir / "adir");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string rest;
  };
  // The number depends on the command as well as the file: junk.nza gives -98 to append but -91 to
  // test. For create on a directory it depends on the input: -99 when nothing was collected, -91
  // when there is a file to store. A failed listing still prints its total on standard output, so
  // only the status sets missing.nza apart from empty.nza there.
  const std::vector<Case> cases = {
      // Append never replaces a file that is not an archive.
      {{"a", "junk.nza", "*"}, 2, " Error occered number -98\n"},
      {{"a", "format.nza", "*"}, 2, " Error occered number -97\n"},
      {{"a", "adir", "*"}, 2, " Error occered number -100\n"},
      {{"c", "adir", "nothing"}, 2, " Error occered number -99\n"},
      {{"c", "adir", "junk.nza"}, 2, " Error occered number -91\n"},
      {{"x", "missing.nza", "*"}, 2, " Error occered number -91\n"},
      {{"t", "junk.nza", "*"}, 2, " Error occered number -91\n"},
      {{"l", "missing.nza"}, 2, "0 files in total.\n"},
      {{"l", "junk.nza"}, 2, "0 files in total.\n"},
      {{"l", "empty.nza"}, 0, "0 files in total.\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunNza(dir.str(), c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined;
    EXPECT_EQ(AfterBanner(r), c.rest) << joined;
  }
  EXPECT_EQ(ReadFileText(dir / "junk.nza"), "hello, this is not an archive");
  EXPECT_EQ(ReadFileBytes(dir / "format.nza"), badFormat);
  // Neither extracting from a missing archive nor listing it may create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.nza"));
  // Listing failures name their reason on standard error.
  EXPECT_EQ(RunNza(dir.str(), {"l", "junk.nza"}).err, " Error occered number -98\n");
}

TEST(CommandLineRun, ExtractAndTestOfAnEmptyArchive) {
  TempDir dir;
  WriteFileBytes(dir / "e.nza", EmptyArchiveBytes());
  // Without a pattern every file is taken, as with '*': none here, and no
  // pattern of the user's went unmatched.
  RunResult r = RunNza(dir.str(), {"x", "e.nza"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex(" Time: [0-9]+\\.[0-9]s Extracted 0 file\\(s\\)\\.\n")))
      << r.out;
  EXPECT_EQ(r.err, "");
  r = RunNza(dir.str(), {"t", "-p", "e.nza", "*"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex(" Time: [0-9]+\\.[0-9]s\\. Tested 0 file\\(s\\)\\.\n")))
      << r.out;
  EXPECT_EQ(r.err, "Warning: *: no file in the archive matches\n");
}

}  // namespace
}  // namespace nza::test
