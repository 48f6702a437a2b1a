// The habits that users bring from tar, xz, zstd and 7z, run through the
// built nza32: --help and --version, options that change nothing named,
// stored names that can always be extracted, no file replaced that is not
// an archive, x and t without a pattern, and a -u and x -k for backups.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "tests/app/renamed_entry.h"
#include "tests/app/run_binary.h"
#include "tests/app/tree_files.h"

namespace nza::test {
namespace {

std::string AfterBanner(const RunResult& r) {
  EXPECT_EQ(r.out.substr(0, std::string(kBanner).size()), kBanner);
  return r.out.substr(std::min(r.out.size(), std::string(kBanner).size()));
}

// The run's duration is the one thing that may differ between two runs.
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("Time: [0-9]+\\.[0-9]s"), "Time: T");
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += a + " ";
  return joined;
}

TEST(Habits, HelpAndVersion) {
  TempDir dir;
  // -h stays as it always was on standard output; its note points further.
  const RunResult h = RunNza(dir.str(), {"-h"});
  EXPECT_EQ(h.status, 0);
  const std::string usage = AfterBanner(h);
  EXPECT_EQ(usage.substr(0, 59), "\n Usage: nza32 command [options] arcfile files .. [out dir]");
  EXPECT_EQ(h.err, " More options and Linux examples: nza32 --help (and man nza32)\n");
  // --help: no banner, the same usage first, then every extension, all on
  // standard output.
  const RunResult help = RunNza(dir.str(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.substr(0, usage.size()), usage);
  for (const char* option : {"-mh", "-mx", "-p ", "-i ", "-u ", "-q ", "-t#", "-oDIR", "-k ", "-v ", "--version"}) {
    EXPECT_NE(help.out.find(option, usage.size()), std::string::npos) << option;
  }
  EXPECT_EQ(help.out.find(":\\", usage.size()), std::string::npos) << "its examples are Linux paths";
  for (const char* version : {"--version", "-V"}) {
    const RunResult v = RunNza(dir.str(), {version});
    EXPECT_EQ(v.status, 0) << version;
    EXPECT_EQ(v.out.substr(0, 18), "nza32 3.2 Beta 2 (") << version;
    EXPECT_NE(v.out.find("MIT License"), std::string::npos) << version;
    EXPECT_EQ(v.err, "") << version;
  }
  // The first character names the command: "help" stays the invalid command
  // h, with a pointer on standard error.
  const RunResult word = RunNza(dir.str(), {"help"});
  EXPECT_EQ(word.status, 1);
  EXPECT_EQ(AfterBanner(word), "Invalid command:\"h\"\n");
  EXPECT_EQ(word.err, " The usage: nza32 --help (or nza32 -h)\n");
  EXPECT_EQ(AfterBanner(RunNza(dir.str(), {"-H"})), "Invalid command:\"-\"\n");
}

// Every accepted option that changes nothing, or not what it seems to, is
// named; the archive and standard output are those of the option as read.
TEST(Habits, OptionsThatChangeNothingAreNamed) {
  TempDir dir;
  WriteFileText(dir / "f.txt", "some text to store, some text to store\n");
  struct Case {
    std::string option;
    std::string readAs;  // the same run with the option as it is read ("" none)
    std::string err;
  };
  const std::vector<Case> cases = {
      {"-m9", "", "Warning: -m9: not a level, the level stays 2\n"},
      {"-mH", "", "Warning: -mH: not a level, the level stays 2 (-mh and -mx are written in lower case)\n"},
      {"-mmt4", "", "Warning: -mmt4: not a level, the level stays 2 (threads: -t4)\n"},
      {"-mx9", "-mx", "Warning: -mx9: read as -mx, the strongest level\n"},
      {"-mx=9", "-mx", "Warning: -mx=9: read as -mx, the strongest level\n"},
      {"-m3x", "-m3", "Warning: -m3x: read as -m3, level 3\n"},
      {"-d1024", "-d512", "Warning: -d1024: the largest dictionary is 512 MB\n"},
      {"-dabc", "-dk32", "Warning: -dabc: not a size, the dictionary is 32 KB\n"},
      {"-d0", "-dk32", "Warning: -d0: the smallest dictionary is 32 KB\n"},
      {"-dk1", "-dk32", "Warning: -dk1: the smallest dictionary is 32 KB\n"},
      {"-d64k", "-d64", "Warning: -d64k: read as -d64, 64 MB (for kilobytes write -dk64)\n"},
      {"-f", "", "Warning: -f: not an option (-fo turns the filters off), the filters stay on\n"},
      {"-fx", "", "Warning: -fx: not an option (-fo turns the filters off), the filters stay on\n"},
      {"-fox", "-fo", "Warning: -fox: read as -fo, the filters off\n"},
      {"-pSECRET", "-p", "Warning: -pSECRET: -p only waits for Enter; nza32 does not encrypt\n"},
      {"-v100m", "", "Warning: -v100m: ignored by c (only l uses it); nza32 does not split archives into volumes\n"},
      {"-t7z", "-t7", "Warning: -t7z: read as -t7, 7 threads (nza32 writes only its own .nza archives)\n"},
      {"-tmany", "-t", "Warning: -tmany: not a number of threads, one thread per core used\n"},
      {"-t999", "-t256", "Warning: -t999: at most 256 threads are used\n"},
      {"-rx", "-r", "Warning: -rx: read as -r\n"},
      {"-u", "", "Warning: -u: ignored by c (only a uses it); c makes a new archive\n"},
      {"-k", "", "Warning: -k: ignored by c (only x uses it)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> plain = {"c", "-q", "ref.nza", "f.txt"};
    if (!c.readAs.empty()) plain.insert(plain.begin() + 1, c.readAs);
    const RunResult ref = RunNza(dir.str(), plain);
    ASSERT_EQ(ref.status, 0) << Joined(plain) << ref.err;
    const RunResult r = RunNza(dir.str(), {"c", "-q", c.option, "odd.nza", "f.txt"});
    EXPECT_EQ(r.status, 3) << c.option;
    EXPECT_EQ(r.err, c.err) << c.option;
    EXPECT_EQ(WithoutTimes(r.out), WithoutTimes(ref.out)) << c.option;
    EXPECT_EQ(ReadFileBytes(dir / "odd.nza"), ReadFileBytes(dir / "ref.nza")) << c.option;
  }
  // Options as they always were: not a word, status 0.
  for (const char* option : {"-m1", "-mh", "-d64", "-dk64", "-fo", "-p", "-r", "-t2", "-q", "-i"}) {
    const RunResult r = RunNza(dir.str(), {"c", "-q", option, "ok.nza", "f.txt"});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  // An option after the archive is a name; the warning says where options go.
  const RunResult late = RunNza(dir.str(), {"c", "-q", "late.nza", "f.txt", "-r"});
  EXPECT_EQ(late.status, 3);
  EXPECT_EQ(late.err, "Warning: -r: no such file; options go before the archive\n");
  const RunResult lateX = RunNza(dir.str(), {"x", "late.nza", "-k"});
  EXPECT_EQ(lateX.status, 3);
  EXPECT_EQ(lateX.err, "Warning: -k: no file in the archive matches; options go before the archive\n");
  const RunResult lateL = RunNza(dir.str(), {"l", "late.nza", "-v"});
  EXPECT_EQ(lateL.status, 3);
  EXPECT_EQ(AfterBanner(lateL), "0 files in total.\n");
  EXPECT_EQ(lateL.err, "Warning: -v: no file in the archive matches; options go before the archive\n");
}

TEST(Habits, StoredNamesCanAlwaysBeExtracted) {
  TempDir dir;
  WriteFileText(dir / "big.bin", "the big file");
  WriteFileText(dir / "w/in/deep.txt", "deep");
  // c a.nza ../big.bin stores big.bin, and says what it removed, once.
  RunResult r = RunNza(dir / "w", {"c", "-q", "a.nza", "../big.bin", "../w/in/deep.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Note: removing leading `../' from stored names\n");
  EXPECT_EQ(AfterBanner(RunNza(dir / "w", {"l", "a.nza"})), "big.bin\nw/in/deep.txt\n2 files in total.\n");
  r = RunNza(dir / "w", {"c", "-q", "b.nza", dir / "big.bin", "in/../in/deep.txt"});
  EXPECT_EQ(r.status, 0);
  // (Each kind once, in the order of the block: big.bin comes first; on
  // Windows its absolute name begins with a drive too.)
#ifdef _WIN32
  const std::string driveNote = "Note: removing the leading drive (\"" + dir.str().substr(0, 2) + "\") from stored names\n";
#else
  const std::string driveNote;
#endif
  EXPECT_EQ(r.err,
            driveNote +
            "Note: removing leading `/' from stored names\n"
            "Note: removing `dir/../' parts from stored names (each keeps what follows its last `..')\n");
  EXPECT_NE(AfterBanner(RunNza(dir / "w", {"l", "b.nza"})).find("big.bin\nin/deep.txt\n"), std::string::npos);

  // Archives of older versions: leading parts are dropped on extraction,
  // with the same note; a ".." further on stays refused.
  struct Case {
    std::string stored;  // as the older archive holds it (same length as "zzz/y.txt")
    std::string err;
    std::string written;  // below out/, "" for none
  };
  const std::vector<Case> cases = {
      {"../zzy.txt", "Note: removing leading `../' from stored names\n", "zzy.txt"},
      {"/../y.txt", "Note: removing leading `/' from stored names\nNote: removing leading `../' from stored names\n",
       "y.txt"},
      {"C:/zzy.txt", "Note: removing the leading drive (\"C:\") from stored names\n"
                     "Note: removing leading `/' from stored names\n", "zzy.txt"},
      {"zz/../y.txt", "Warning: not extracted, the name leads out of the output directory: zz/../y.txt\n", ""},
  };
  for (const Case& c : cases) {
    const std::string original(c.stored.size(), 'q');
    WriteFileText(dir / ("w/" + original), "old entry");
    ASSERT_EQ(RunNza(dir / "w", {"c", "-q", "old.nza", original}).status, 0);
    Bytes archive = ReadFileBytes(dir / "w/old.nza");
    ASSERT_TRUE(RenameOnlyEntry(&archive, original, c.stored)) << c.stored;
    WriteFileBytes(dir / "w/old.nza", archive);
    fs::remove_all(dir.path() / "w/out");
    r = RunNza(dir / "w", {"x", "-oout", "old.nza"});
    EXPECT_EQ(r.err, c.err) << c.stored;
    EXPECT_EQ(r.status, c.written.empty() ? 3 : 0) << c.stored;
    if (!c.written.empty()) {
      EXPECT_EQ(WithoutTimes(AfterBanner(r)), "out/" + c.written + "\n Time: T Extracted 1 file(s).\n");
      EXPECT_EQ(ReadFileText(dir / ("w/out/" + c.written)), "old entry") << c.stored;
    }
    EXPECT_EQ(TreeContents(dir.path() / "w/out").size(), c.written.empty() ? 0u : 1u) << c.stored;
    EXPECT_FALSE(fs::exists(dir.path() / "y.txt"));
    fs::remove(dir.path() / ("w/" + original));
  }
}

TEST(Habits, CreateReplacesOnlyArchivesAndEmptyFiles) {
  TempDir dir;
  WriteFileText(dir / "precious.txt", "my notes");
  WriteFileText(dir / "other.txt", "other");
  WriteFileText(dir / "empty.nza", "");
  RunResult r = RunNza(dir.str(), {"c", "precious.txt", "other.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(AfterBanner(r), " Error occered number -99\n");
  EXPECT_EQ(r.err, "Error: precious.txt exists and is not an archive (it is not empty and does not begin with "
                   "\"qvt\"); nothing was changed\n");
  EXPECT_EQ(ReadFileText(dir / "precious.txt"), "my notes");
  // An empty file and an archive are replaced as before.
  EXPECT_EQ(RunNza(dir.str(), {"c", "-q", "empty.nza", "other.txt"}).status, 0);
  const Bytes first = ReadFileBytes(dir / "empty.nza");
  EXPECT_EQ(RunNza(dir.str(), {"c", "-q", "empty.nza", "other.txt"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "empty.nza"), first);
}

TEST(Habits, ReadingCommandsWithoutPatterns) {
  TempDir dir;
  WriteFileText(dir / "d/a.txt", "alpha");
  WriteFileText(dir / "d/b.txt", "beta");
  ASSERT_EQ(RunNza(dir.str(), {"c", "-q", "-r", "a.nza", "d"}).status, 0);
  fs::create_directory(dir.path() / "restored");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> same;  // the run whose standard output this one's equals
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"t", "a.nza"}, {"t", "a.nza", "*"}, 0, ""},
      {{"x", "-oout1", "a.nza"}, {"x", "-oout1", "a.nza", "*"}, 0, ""},
      {{"x", "a.nza", dir / "out2"}, {"x", "a.nza", "*", dir / "out2"}, 0, ""},
      {{"l", "a.nza", "nomatch"}, {"l", "a.nza", "nomatch"}, 3, "Warning: nomatch: no file in the archive matches\n"},
      {{"l", "-v", "a.nza", "*.c"}, {"l", "-v", "a.nza", "*.c"}, 3, "Warning: *.c: no file in the archive matches\n"},
      {{"x", "-oout3", "a.nza", "*", "restored"}, {"x", "-oout3", "a.nza", "*"}, 3,
       "Warning: restored: no file in the archive matches\n"
       "Hint: restored is a directory; to extract into it, give it as -orestored before the archive\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunNza(dir.str(), c.args);
    EXPECT_EQ(r.status, c.status) << Joined(c.args);
    EXPECT_EQ(r.err, c.err) << Joined(c.args);
    const RunResult same = RunNza(dir.str(), c.same);
    EXPECT_EQ(WithoutTimes(r.out), WithoutTimes(same.out)) << Joined(c.args);
  }
  EXPECT_EQ(ReadFileText(dir / "out1/d/b.txt"), "beta");
  EXPECT_EQ(ReadFileText(dir / "out2/d/a.txt"), "alpha");
  EXPECT_TRUE(fs::is_empty(dir.path() / "restored"));
}

TEST(Habits, ExtractKeepingExistingFiles) {
  TempDir dir;
  WriteFileText(dir / "d/a.txt", "alpha");
  WriteFileText(dir / "d/b.txt", "beta");
  ASSERT_EQ(RunNza(dir.str(), {"c", "-q", "-r", "a.nza", "d"}).status, 0);
  WriteFileText(dir / "out/d/a.txt", "mine");
  RunResult r = RunNza(dir.str(), {"x", "-k", "-oout", "a.nza"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "Warning: kept the existing out/d/a.txt (-k)\n");
  // The count holds only the files written: the kept one is named, not counted.
  EXPECT_EQ(WithoutTimes(AfterBanner(r)), "out/d/a.txt\nout/d/b.txt\n Time: T Extracted 1 file(s).\n");
  EXPECT_EQ(ReadFileText(dir / "out/d/a.txt"), "mine");
  EXPECT_EQ(ReadFileText(dir / "out/d/b.txt"), "beta");
  // Without -k the file is replaced, as it always was.
  r = RunNza(dir.str(), {"x", "-oout", "a.nza"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFileText(dir / "out/d/a.txt"), "alpha");
}

// Sets a file's modification time some seconds away from now, as a later
// edit would, so that the test does not depend on the clock's second.
void Touch(const std::string& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

// c -r of a tree, three files changed and two added, a -u -r appends exactly
// those five, and the archive restores the changed tree; a second a -u -r
// leaves the archive byte for byte as it was. With file information (-i),
// whatever the default blocks are.
TEST(Habits, IncrementalBackup) {
  TempDir dir;
  for (int i = 0; i < 8; ++i) WriteFileText(dir / ("tree/f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
  WriteFileText(dir / "tree/sub/deep.dat", "deep data");
  RunResult r = RunNza(dir.str(), {"c", "-q", "-r", "-i", "b.nza", "tree"});
  ASSERT_EQ(r.status, 0) << r.err;
  WriteFileText(dir / "tree/f1.txt", "file 1, longer now");  // size changed
  WriteFileText(dir / "tree/f2.txt", "FILE 2");                // same size, edited later
  Touch(dir / "tree/f2.txt", 5);
  WriteFileText(dir / "tree/sub/deep.dat", "deep!data");       // same size, edited later
  Touch(dir / "tree/sub/deep.dat", 7);
  WriteFileText(dir / "tree/new.txt", "a new file");
  WriteFileText(dir / "tree/sub/new2.dat", "another new file");
  r = RunNza(dir.str(), {"a", "-q", "-u", "-r", "-i", "b.nza", "tree"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex("Compressed 5 files, Time: [0-9.]+s\n"))) << r.out;
  EXPECT_EQ(r.err, "Note: -u: 6 unchanged file(s) left out, 5 new or changed\n");
  const std::string listing = AfterBanner(RunNza(dir.str(), {"l", "b.nza"}));
  const std::string appended = listing.substr(listing.find("tree/f7.txt\n") + 12);
  std::vector<std::string> names;
  for (size_t at = 0, end; (end = appended.find('\n', at)) != std::string::npos; at = end + 1) {
    names.push_back(appended.substr(at, end - at));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"14 files in total.", "tree/f1.txt", "tree/f2.txt", "tree/new.txt",
                                             "tree/sub/deep.dat", "tree/sub/new2.dat"}))
      << listing;
  r = RunNza(dir.str(), {"x", "-orestore", "b.nza"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CompareTrees(dir.path() / "tree", dir.path() / "restore/tree"), "");
  // -k keeps only what was there before the run: the newer entries of the
  // appended block still replace the older ones this run wrote, on one
  // thread and on several.
  for (const char* threads : {"-t1", "-t4"}) {
    fs::remove_all(dir.path() / "restore");
    WriteFileText(dir / "restore/tree/f3.txt", "mine");
    r = RunNza(dir.str(), {"x", "-k", threads, "-orestore", "b.nza"});
    EXPECT_EQ(r.status, 3) << threads;
    EXPECT_EQ(r.err, "Warning: kept the existing restore/tree/f3.txt (-k)\n") << threads;
    WriteFileText(dir / "restore/tree/f3.txt", "file 3");
    EXPECT_EQ(CompareTrees(dir.path() / "tree", dir.path() / "restore/tree"), "") << threads;
  }
  // Nothing changed since: the archive is untouched, and the run says so.
  const Bytes before = ReadFileBytes(dir / "b.nza");
  r = RunNza(dir.str(), {"a", "-q", "-u", "-r", "-i", "b.nza", "tree"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex("Compressed 0 files, Time: [0-9.]+s\n"))) << r.out;
  EXPECT_EQ(r.err, "Note: -u: 11 unchanged file(s) left out, 0 new or changed\n"
                   "Note: -u: nothing new to append; b.nza is left as it was\n");
  EXPECT_EQ(ReadFileBytes(dir / "b.nza"), before);
}

// Entries of blocks written without file information keep no time: they
// are compared by size, and the run says how many were.
TEST(Habits, UpdateAgainstEntriesWithoutTimes) {
  TempDir dir;
  WriteFileText(dir / "a.txt", "alpha");
  WriteFileText(dir / "b.txt", "beta");
  ASSERT_EQ(RunNza(dir.str(), {"c", "-q", "p.nza", "a.txt", "b.txt"}).status, 0);
  Bytes archive = ReadFileBytes(dir / "p.nza");
  archive[kArchiveHeaderSize + 24] = 0;  // no extension, whatever the default
  for (int i = 1; i < 4; ++i) archive[kArchiveHeaderSize + 24 + i] = 0;
  WriteFileBytes(dir / "p.nza", archive);
  WriteFileText(dir / "b.txt", "beta, grown");
  const RunResult r = RunNza(dir.str(), {"a", "-q", "-u", "p.nza", "a.txt", "b.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex("Compressed 1 files, Time: [0-9.]+s\n"))) << r.out;
  EXPECT_EQ(r.err, "Note: -u: 1 unchanged file(s) left out, 1 new or changed\n"
                   "Note: -u: 1 of them compared by size alone: their entries keep no time (written without -i)\n");
}

}  // namespace
}  // namespace nza::test
