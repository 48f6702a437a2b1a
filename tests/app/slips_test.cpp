// The slips a user makes first, run through the built nza32: names that match
// nothing, directory links under -r, the archive among its own inputs and
// outputs, files that are not what their entry says, names that would drive
// the terminal, and the order of files with the same extension.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <regex>

#include "tests/app/run_binary.h"
#include "tests/app/tree_files.h"

namespace nza::test {
namespace {

std::string AfterBanner(const RunResult& r) { return r.out.substr(std::min(r.out.size(), std::string(kBanner).size())); }

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += a + " ";
  return joined;
}

// home/Documents/a.txt, home/Documents/sub/b.txt and home/Other/c.txt, stored
// in old.nza; the archive's bytes are kept to tell whether a run touched it.
struct Home {
  TempDir dir;
  Bytes archive;
  Home() {
    WriteFileText(dir / "home/Documents/a.txt", "alpha");
    WriteFileText(dir / "home/Documents/sub/b.txt", "beta");
    WriteFileText(dir / "home/Other/c.txt", "gamma");
    fs::create_directory(dir.path() / "empty");
    EXPECT_EQ(RunNza(dir.str(), {"c", "-r", "old.nza", "home"}).status, 0);
    archive = ReadFileBytes(dir / "old.nza");
  }
};

TEST(Slips, NamesThatMatchNothingAreReportedAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stdoutLine;  // a regular expression for what follows the banner
    std::string err;
    bool archiveKept;
  };
  const std::string none = "Compressed 0 files, Time: [0-9.]+s\n";
  const std::vector<Case> cases = {
      {{"c", "old.nza", "hmoe"}, 3, none, "Warning: hmoe: no such file\n"
       "Warning: nothing to store: old.nza is left as it was\n", true},
      {{"c", "old.nza", "home"}, 3, none, "Warning: home: a directory: use -r\n"
       "Warning: nothing to store: old.nza is left as it was\n", true},
      {{"c", "old.nza", "home/"}, 3, none, "Warning: home/: a directory: use -r\n"
       "Warning: nothing to store: old.nza is left as it was\n", true},
      {{"c", "-r", "-i0", "old.nza", "empty"}, 3, none, "Warning: empty: a directory that holds no file\n"
       "Warning: nothing to store: old.nza is left as it was\n", true},
      {{"c", "old.nza", "*.doc"}, 3, none, "Warning: *.doc: matches no file\n"
       "Warning: nothing to store: old.nza is left as it was\n", true},
      {{"c", "old.nza", "no/such/dir/x"}, 3, none, "Warning: no/such/dir/x: no such file\n"
       "Warning: nothing to store: old.nza is left as it was\n", true},
      {{"c", "old.nza"}, 3, none, "Warning: nothing to store: old.nza is left as it was\n", true},
      {{"a", "old.nza", "hmoe"}, 3, none, "Warning: hmoe: no such file\n", true},
      // One name that stores something: the other is still named.
      {{"c", "old.nza", "hmoe", "home/Other/c.txt"}, 3, "\rCompressing [^\n]*\nCompressed 1 files, Time: [0-9.]+s\n",
       "Warning: hmoe: no such file\n", false},
      // Reading commands: a pattern that selects nothing, and none at all.
      {{"x", "old.nza", "nomatch"}, 3, " Time: [0-9.]+s Extracted 0 file\\(s\\)\\.\n",
       "Warning: nomatch: no file in the archive matches\n", true},
      {{"t", "old.nza", "*.txt", "*.doc"}, 3, "(home/[^\n]*\n){3} Time: [0-9.]+s\\. Tested 3 file\\(s\\)\\.\n",
       "Warning: *.doc: no file in the archive matches\n", true},
      {{"x", "old.nza"}, 0, "(home/[^\n]*\n){3} Time: [0-9.]+s Extracted 3 file\\(s\\)\\.\n", "", true},
      // A stored directory named as a pattern selects everything below it.
      {{"t", "old.nza", "home/Documents"}, 0,
       "home/Documents/a\\.txt\nhome/Documents/sub/b\\.txt\n Time: [0-9.]+s\\. Tested 2 file\\(s\\)\\.\n", "", true},
      {{"t", "old.nza", "home/Documents/"}, 0, "(home/Documents/[^\n]*\n){2} Time: [0-9.]+s\\. Tested 2 file\\(s\\)\\.\n",
       "", true},
      {{"t", "old.nza", "home\\Documents\\sub"}, 0, "home/Documents/sub/b\\.txt\n Time: [0-9.]+s\\. Tested 1 file\\(s\\)\\.\n",
       "", true},
      // Not a directory prefix: "home/Doc" names no stored directory.
      {{"t", "old.nza", "home/Doc"}, 3, " Time: [0-9.]+s\\. Tested 0 file\\(s\\)\\.\n",
       "Warning: home/Doc: no file in the archive matches\n", true},
  };
  for (const Case& c : cases) {
    Home home;
    const RunResult r = RunNza(home.dir.str(), c.args);
    EXPECT_EQ(r.status, c.status) << Joined(c.args);
    EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex(c.stdoutLine))) << Joined(c.args) << "\n" << r.out;
    EXPECT_EQ(r.err, c.err) << Joined(c.args);
    EXPECT_EQ(ReadFileBytes(home.dir / "old.nza") == home.archive, c.archiveKept) << Joined(c.args);
  }
}

TEST(Slips, ADirectoryPatternExtractsTheWholeDirectory) {
  Home home;
  const RunResult r = RunNza(home.dir.str(), {"x", "old.nza", "home/Documents", home.dir / "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileText(home.dir / "out/home/Documents/a.txt"), "alpha");
  EXPECT_EQ(ReadFileText(home.dir / "out/home/Documents/sub/b.txt"), "beta");
  EXPECT_FALSE(fs::exists(home.dir.path() / "out/home/Other"));
}

TEST(Slips, TheArchiveIsNeverItsOwnInputOrOutput) {
  TempDir dir;
  WriteFileText(dir / "src/a.txt", "alpha");
  // A new archive inside the tree it stores is not there yet when the files
  // are collected.
  RunResult r;
  for (const std::string cmd : {"a", "c"}) {
    fs::remove(dir.path() / "src/all.nza");
    r = RunNza(dir / "src", {cmd, "all.nza", "*"});
    EXPECT_EQ(r.status, 0) << cmd << ": " << r.err;
    EXPECT_EQ(AfterBanner(RunNza(dir / "src", {"l", "all.nza"})), "a.txt\n1 files in total.\n") << cmd;
  }
  // Replacing it, and appending to it: it is met, named and skipped.
  for (const std::string cmd : {"c", "a"}) {
    r = RunNza(dir / "src", {cmd, "all.nza", "*"});
    EXPECT_EQ(r.status, 3) << cmd;
    EXPECT_EQ(r.err, "Warning: all.nza: the archive being written, skipped\n") << cmd;
  }
  EXPECT_EQ(AfterBanner(RunNza(dir / "src", {"l", "all.nza"})), "a.txt\na.txt\n2 files in total.\n");
#ifndef _WIN32
  // Another name for the same file is the same file.
  fs::create_symlink("all.nza", dir.path() / "src/alias.bin");
  fs::create_hard_link(dir.path() / "src/all.nza", dir.path() / "src/hard.bin");
  // (Plain blocks: with file information the symbolic link is stored as a link.)
  r = RunNza(dir / "src", {"a", "-i0", "all.nza", "*.bin"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Warning: alias.bin: the archive being written, skipped\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Warning: hard.bin: the archive being written, skipped\n"), std::string::npos) << r.err;
  fs::remove(dir.path() / "src/alias.bin");
  fs::remove(dir.path() / "src/hard.bin");
#endif
  // An archive holding an entry with its own name, extracted where it lies:
  // every other file is written, the archive is not.
  WriteFileText(dir / "other/all.nza", "an entry named like the archive");
  WriteFileText(dir / "other/b.txt", "beta");
  ASSERT_EQ(RunNza(dir / "other", {"c", "../src/all.nza", "b.txt", "all.nza"}).status, 0);
  const Bytes archive = ReadFileBytes(dir / "src/all.nza");
  r = RunNza(dir / "src", {"x", "all.nza", "*"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "Warning: not extracted, all.nza is the archive being read\n");
  EXPECT_NE(r.out.find("all.nza\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Extracted 1 file(s)"), std::string::npos) << "only b.txt is written: " << r.out;
  EXPECT_EQ(ReadFileBytes(dir / "src/all.nza"), archive);
  EXPECT_EQ(ReadFileText(dir / "src/b.txt"), "beta");
}

#ifndef _WIN32

// With -i, two more things can take a name in the output directory: a
// stored link, and the new name of a file whose CRC does not match. Neither
// ever takes the place of the archive being read, on one thread or several.
TEST(Slips, LinksAndDamagedFilesNeverReplaceTheArchive) {
  for (const std::string threads : {"-t1", "-t4"}) {
    TempDir dir;
    // A link stored under the archive's name.
    WriteFileText(dir / "src/keep.txt", "kept");
    fs::create_symlink("keep.txt", dir.path() / "src/all.nza");
    fs::create_directories(dir.path() / "out");
    ASSERT_EQ(RunNza(dir / "src", {"c", "-i", "../out/all.nza", "keep.txt", "all.nza"}).status, 0);
    const Bytes archive = ReadFileBytes(dir / "out/all.nza");
    RunResult r = RunNza(dir / "out", {"x", threads, "all.nza", "*"});
    EXPECT_EQ(r.status, 3) << threads;
    EXPECT_NE(r.err.find("Warning: not extracted, all.nza is the archive being read\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::is_symlink(dir.path() / "out/all.nza")) << threads;
    EXPECT_EQ(ReadFileBytes(dir / "out/all.nza"), archive) << threads;
    EXPECT_EQ(ReadFileText(dir / "out/keep.txt"), "kept") << threads;

    // A file that fails its CRC, in an archive named as its damaged copy
    // would be: the copy is removed, the archive stays.
    std::string noise(100000, '\0');
    uint32_t x = 7;
    for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    WriteFileText(dir / "src/n.bin", noise);
    ASSERT_EQ(RunNza(dir / "src", {"c", "-i", "-m1", "../out/n.bin.damaged", "n.bin"}).status, 0);
    Bytes flipped = ReadFileBytes(dir / "out/n.bin.damaged");
    flipped[flipped.size() / 2] ^= 0x10;
    WriteFileBytes(dir / "out/n.bin.damaged", flipped);
    r = RunNza(dir / "out", {"x", threads, "n.bin.damaged", "*"});
    EXPECT_NE(r.status, 0) << threads;
    EXPECT_NE(r.err.find("Error: n.bin is damaged (CRC mismatch); removed\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(dir / "out/n.bin.damaged"), flipped) << threads;
    EXPECT_FALSE(fs::exists(dir.path() / "out/n.bin")) << threads;
  }
}

TEST(Slips, DirectoryLinksAreStoredUnderTheirRealNames) {
  TempDir dir;
  WriteFileText(dir / "t/docs/a.txt", "alpha");
  WriteFileText(dir / "t/docs/deep/b.txt", "beta");
  WriteFileText(dir / "t/z.txt", "zeta");
  // Whichever the enumeration meets first, the real directory is stored.
  fs::create_directory_symlink("docs", dir.path() / "t/dlink");
  fs::create_directory_symlink("docs", dir.path() / "t/0link");
  fs::create_directory_symlink("..", dir.path() / "t/docs/up");
  fs::create_symlink("z.txt", dir.path() / "t/zlink.txt");  // a link to a file is the file
  RunResult r = RunNza(dir / "t", {"c", "-r", "-i0", "../a.nza", "*"});
  EXPECT_EQ(r.status, 3);
  std::vector<std::string> warnings;
  for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1) {
    warnings.push_back(r.err.substr(at, end - at));
  }
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{"Warning: 0link: a link to a directory, not followed",
                                                "Warning: dlink: a link to a directory, not followed",
                                                "Warning: docs/up: a link to a directory, not followed"}));
  EXPECT_EQ(AfterBanner(RunNza(dir.str(), {"l", "a.nza"})),
            "docs/a.txt\ndocs/deep/b.txt\nz.txt\nzlink.txt\n4 files in total.\n");
  // A link named on the command line is followed.
  r = RunNza(dir / "t", {"c", "-r", "-i0", "../b.nza", "dlink"});
  EXPECT_EQ(r.status, 3) << "the link inside it is still not followed";
  EXPECT_EQ(r.err, "Warning: dlink/up: a link to a directory, not followed\n");
  EXPECT_EQ(AfterBanner(RunNza(dir.str(), {"l", "b.nza"})), "dlink/a.txt\ndlink/deep/b.txt\n2 files in total.\n");
}

TEST(Slips, WhatIsNeitherFileNorDirectoryIsSkippedWithoutWaiting) {
  TempDir dir;
  WriteFileText(dir / "a.txt", "alpha");
  fs::create_directory(dir.path() / "sub");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "sub/pipe2").c_str(), 0600), 0);
  fs::create_symlink("nowhere", dir.path() / "dangling");
  // Named, met during -r, and named with nothing else: none of them is opened.
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string listing;
  };
  const std::vector<Case> cases = {
      {{"c", "n.nza", "pipe", "a.txt"}, "Warning: pipe: neither a file nor a directory, skipped\n",
       "a.txt\n1 files in total.\n"},
      {{"c", "-r", "-i0", "n.nza", "sub", "a.txt"}, "Warning: sub/pipe2: neither a file nor a directory, skipped\n",
       "a.txt\n1 files in total.\n"},
      {{"c", "-i0", "n.nza", "dangling"}, "Warning: dangling: cannot be read, skipped\n", "0 files in total.\n"},
  };
  for (const Case& c : cases) {
    fs::remove(dir.path() / "n.nza");
    const RunResult r = RunNza(dir.str(), c.args);
    EXPECT_EQ(r.status, 3) << Joined(c.args);
    EXPECT_EQ(r.err, c.err) << Joined(c.args);
    EXPECT_EQ(AfterBanner(RunNza(dir.str(), {"l", "n.nza"})), c.listing) << Joined(c.args);
  }
}

TEST(Slips, NamesWithControlCharactersPrintEscaped) {
  TempDir dir;
  const std::string evil = "evil\x1b[2J\rall files OK\n.txt";
  WriteFileText(dir / ("src/" + evil), "payload");
  WriteFileText(dir / "src/plain\\name.txt", "plain");
  RunResult r = RunNza(dir / "src", {"c", "../e.nza", "*"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "progress lines escape the name too";
  const std::string shown = "evil\\x1b[2J\\rall files OK\\n.txt";
  EXPECT_EQ(AfterBanner(RunNza(dir.str(), {"l", "e.nza"})), shown + "\nplain\\name.txt\n2 files in total.\n");
  r = RunNza(dir.str(), {"t", "e.nza", "*"});
  EXPECT_NE(r.out.find(shown + "\nplain\\name.txt\n"), std::string::npos) << r.out;
  fs::create_directory(dir.path() / "ex");
  r = RunNza(dir / "ex", {"x", "../e.nza", "*"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(shown + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileText(dir / ("ex/" + evil)), "payload") << "the file itself keeps its real name";
}

#endif

// A private directory on a RAM file system where there is one: tmpfs lists a
// directory's entries newest first, so two creation orders of the same names
// give two enumeration orders (ext4 lists them in the order of a name hash,
// the same for both). Elsewhere the temporary directory.
class ListingOrderDir {
 public:
  ListingOrderDir() {
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    static int counter = 0;
    const std::string leaf = "nza_order_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    path_ = (fs::is_directory(shm, ec) && fs::create_directory(shm / leaf, ec)) ? shm / leaf : fallback_.path();
  }
  ~ListingOrderDir() {
    std::error_code ec;
    if (path_ != fallback_.path()) fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& relative) const { return (path_ / relative).generic_string(); }
  std::string str() const { return path_.generic_string(); }

 private:
  TempDir fallback_;
  fs::path path_;
};

// The same tree, its files created in two different orders, gives the same
// archive: files with equal extensions follow their whole path.
TEST(Slips, OneTreeInTwoDirectoryOrdersGivesTheSameBytes) {
  ListingOrderDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    std::string name = std::to_string(i * 7919 % 40);  // a permutation of 0..39
    names.push_back(name.insert(0, 1, 'f').append(".txt"));
  }
  names.push_back("Makefile");
  names.push_back("sub/Makefile");
  auto make = [&](const std::string& root, bool reverse) {
    std::vector<std::string> order = names;
    if (reverse) std::reverse(order.begin(), order.end());
    for (const std::string& n : order) WriteFileText(dir / (root + "/" + n), "content of " + n);
  };
  make("one", false);
  make("two", true);
  ASSERT_EQ(RunNza(dir / "one", {"c", "-r", "-i0", "../one.nza", "*"}).status, 0);
  ASSERT_EQ(RunNza(dir / "two", {"c", "-r", "-i0", "../two.nza", "*"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "one.nza"), ReadFileBytes(dir / "two.nza"));
  const std::string listed = AfterBanner(RunNza(dir.str(), {"l", "one.nza"}));
  EXPECT_EQ(listed.substr(0, std::string("Makefile\nsub/Makefile\nf0.txt\nf1.txt\nf10.txt\n").size()),
            "Makefile\nsub/Makefile\nf0.txt\nf1.txt\nf10.txt\n");
}

}  // namespace
}  // namespace nza::test
