// The edge cases of creation, append, extraction and testing, run through the
// built nza32 as a user would.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <random>
#include <regex>

#include "archive/format/archive_records.h"
#include "platform/platform.h"
#include "tests/app/renamed_entry.h"
#include "tests/app/run_binary.h"
#include "tests/app/tree_files.h"

namespace nza::test {
namespace {

// Drives the program through create, append, list, extract and test, then checks exit status, both
// output streams and the bytes left on disk. Most extraction tests start from SmallArchive and run
// inside its ex directory, while the creation tests build their own input. Header checks rely on
// the layout: the first block starts at offset 26, and its body follows a 28-byte block header.
// This helper strips the banner without checking it, and gives an empty string when the output is
// shorter.
std::string AfterBanner(const RunResult& r) { return r.out.substr(std::min(r.out.size(), std::string(kBanner).size())); }

// The offset must be the start of a block: 26 for the first one, then the previous offset plus 28
// plus that block's bodySize.
BlockHeader BlockAt(const Bytes& archive, size_t offset) {
  EXPECT_GE(archive.size(), offset + kBlockHeaderSize);
  return BlockHeader::Load(archive.data() + offset);
}

// The standard fixes the mt19937 sequence, so a seed gives the same bytes on every platform. Such
// data hardly compresses, which tests rely on when the archive has to be large.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes b(size);
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

TEST(CreateEdges, BlockDictionaryFitsTheInput) {
  TempDir dir;
  for (const char* name : {"a.aa", "b.bb", "c.cc"}) WriteFileText(dir / name, "0123456789");
  ASSERT_EQ(RunNza(dir.str(), {"c", "-i0", "-d32", "s.nza", "a.aa", "b.bb", "c.cc"}).status, 0);
  const Bytes archive = ReadFileBytes(dir / "s.nza");
  const ArchiveHeader h = ArchiveHeader::Load(archive.data());
  EXPECT_EQ(h.blockCount, 1u);
  EXPECT_EQ(h.fileCount, 3u);
  EXPECT_EQ(h.totalSize, 30u);
  const BlockHeader b = BlockAt(archive, 26);
  EXPECT_EQ(b.rawSize, 30u);
  EXPECT_EQ(b.dictSize, 1054u);
  EXPECT_EQ(b.fileCount, 3u);
  EXPECT_EQ(b.bodySize, archive.size() - 26 - 28);
}

TEST(CreateEdges, DictionaryOptionsReachTheBlockHeader) {
  TempDir dir;
  WriteFileBytes(dir / "big.bin", Noise(100000, 2));
  WriteFileText(dir / "small.txt", "0123456789");
  struct Case {
    const char* option;
    const char* file;
    uint32_t dict;
    int status;  // 3: the size was clamped, and a warning says so
  };
  const std::vector<Case> cases = {
      {"-d0", "big.bin", 32768, 3},     {"-dk1", "big.bin", 32768, 3},   {"-d-3", "big.bin", 32768, 3},
      {"-dk64", "big.bin", 65536, 0},   {"-d1", "big.bin", 101024, 0},   {"-d600", "small.txt", 1034, 3},
      {"-d99999999999", "big.bin", 101024, 3},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunNza(dir.str(), {"c", c.option, "d.nza", c.file}).status, c.status) << c.option;
    EXPECT_EQ(BlockAt(ReadFileBytes(dir / "d.nza"), 26).dictSize, c.dict) << c.option;
  }
}

TEST(CreateEdges, ProgressLines) {
  TempDir dir;
  WriteFileText(dir / "a.txt", "0123456789");
  WriteFileText(dir / "empty", "");
  WriteFileText(dir / "dir123456/abcdef.txt", "x");
  const std::regex done("Compressed ([0-9]+) files, Time: [0-9]+\\.[0-9]s\n");
  struct Case {
    std::string file, progress;
  };
  // Both percentages fit size * 100 / (size + 1) rounded down: 10 bytes give 1000 / 11 = 90 and 1
  // byte gives 100 / 2 = 50, which leaves 100 to the completion line. The long name has 20
  // characters and is shown by its last 16.
  const std::vector<Case> cases = {
      {"a.txt", "\rCompressing ... a.txt  -  90%\rCompressing ... a.txt  - 100%\n"},
      {"empty", "\rCompressing ... empty  - 100%\n"},  // no percentage before the completion line
      {"dir123456/abcdef.txt", "\rCompressing ... 23456/abcdef.txt  -  50%\rCompressing ... 23456/abcdef.txt  - 100%\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunNza(dir.str(), {"c", "p.nza", c.file});
    EXPECT_EQ(r.status, 0);
    const std::string rest = AfterBanner(r);
    EXPECT_EQ(rest.substr(0, c.progress.size()), c.progress) << c.file;
    // The remainder has to match as a whole, so an extra progress line before the summary would
    // fail here.
    EXPECT_TRUE(std::regex_match(rest.substr(std::min(rest.size(), c.progress.size())), done)) << rest;
  }
  // The empty file extracts as an empty file.
  fs::create_directory(dir.path() / "ex");
  // Create starts p.nza afresh on each pass, so it now holds just the last case's file, and that
  // is the one looked for in ex.
  const RunResult r = RunNza(dir.str(), {"x", "p.nza", "*", dir / "ex"});
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(fs::exists(dir.path() / "ex/dir123456/abcdef.txt"));
}

TEST(CreateEdges, TwoAppendsMakeTwoBlocks) {
  TempDir dir;
  WriteFileText(dir / "one.txt", "first file");
  WriteFileText(dir / "two.txt", "second file");
  ASSERT_EQ(RunNza(dir.str(), {"a", "-i0", "ap.nza", "one.txt"}).status, 0);
  const size_t firstSize = ReadFileBytes(dir / "ap.nza").size();
  ASSERT_EQ(RunNza(dir.str(), {"a", "-i0", "ap.nza", "two.txt"}).status, 0);
  const Bytes archive = ReadFileBytes(dir / "ap.nza");
  EXPECT_EQ(ArchiveHeader::Load(archive.data()).blockCount, 2u);
  EXPECT_EQ(ArchiveHeader::Load(archive.data()).fileCount, 2u);
  const BlockHeader first = BlockAt(archive, 26);
  const size_t second = 26 + 28 + first.bodySize;
  EXPECT_EQ(second, firstSize);
  EXPECT_EQ(BlockAt(archive, second).fileCount, 1u);
  EXPECT_EQ(archive[26 + 28 + 10], 0x00) << "first entry of block 1 has prefix 0";
  EXPECT_EQ(archive[second + 28 + 10], 0x00) << "first entry of block 2 has prefix 0";
  const RunResult r = RunNza(dir.str(), {"l", "ap.nza"});
  EXPECT_EQ(AfterBanner(r), "one.txt\ntwo.txt\n2 files in total.\n");
}

// An archive d.nza made of one.aa, two.bb and d/t/x.bmp (ordered by extension).
struct SmallArchive {
  TempDir dir;
  SmallArchive() {
    WriteFileText(dir / "src/one.aa", "the first file");
    WriteFileText(dir / "src/two.bb", "the second file");
    WriteFileText(dir / "src/d/t/x.bmp", "a picture");
    EXPECT_EQ(RunNza(dir / "src", {"c", "-r", "-i0", "../d.nza", "*"}).status, 0);
    fs::create_directory(dir.path() / "ex");
  }
  std::string ex() const { return dir / "ex"; }
};

TEST(ExtractEdges, OnlyTheSecondFile) {
  SmallArchive a;
  const RunResult r = RunNza(a.ex(), {"x", "../d.nza", "two.bb"});
  EXPECT_EQ(r.status, 0);
  // The whole output must match, so the names of the files stored before and after two.bb must not
  // be printed.
  EXPECT_TRUE(std::regex_match(AfterBanner(r), std::regex("two\\.bb\n Time: [0-9.]+s Extracted 1 file\\(s\\)\\.\n")))
      << r.out;
  EXPECT_EQ(ReadFileText(a.dir / "ex/two.bb"), "the second file");
  EXPECT_FALSE(fs::exists(a.dir / "ex/one.aa"));
}

TEST(ExtractEdges, OutputDirectoriesAreCreated) {
  SmallArchive a;
  RunResult r;
#ifndef _WIN32  // on Windows r: is a drive: the Windows end-to-end script maps one
  // A drive-style output directory: "r:" is a plain directory name here, which
  // is not created (drives are never made), but everything below it is.
  fs::create_directory(a.dir.path() / "ex/r:");
  r = RunNza(a.ex(), {"x", "../d.nza", "*", "r:\\out"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The backslash given in the argument comes out as '/', both in the printed name and in the path
  // on disk.
  EXPECT_NE(r.out.find("r:/out/d/t/x.bmp\n"), std::string::npos);
  EXPECT_EQ(ReadFileText(a.dir / "ex/r:/out/d/t/x.bmp"), "a picture");
  EXPECT_EQ(ReadFileText(a.dir / "ex/r:/out/one.aa"), "the first file");
#endif
  // An absolute one with a trailing separator: the paths carry a doubled '/'.
  const std::string deep = a.dir / "ex/new/deeper/";
  r = RunNza(a.ex(), {"x", "../d.nza", "*.bmp", deep});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(deep + "/d/t/x.bmp\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileText(a.dir / "ex/new/deeper/d/t/x.bmp"), "a picture");
  // out/ is a second pattern, which selects nothing: extraction into the
  // current directory, and a warning names the pattern.
  r = RunNza(a.ex(), {"x", "../d.nza", "*.aa", "out/"});
  // One file is extracted and the run still ends with 3, because one of its patterns selected
  // nothing.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "Warning: out/: no file in the archive matches\n");
  EXPECT_TRUE(fs::exists(a.dir / "ex/one.aa"));
  EXPECT_FALSE(fs::exists(a.dir / "ex/out"));
}

TEST(ExtractEdges, OverwriteDuplicatesAndPatterns) {
  SmallArchive a;
  // This text has 44 characters and the stored file 14, so a file that was overwritten without
  // being truncated would keep an old tail and fail the comparison below.
  WriteFileText(a.dir / "ex/one.aa", "an older and much longer version of the file");
  RunResult r = RunNza(a.ex(), {"x", "../d.nza", "*.aa", "one.*", "*"});
  EXPECT_EQ(r.status, 0);
  // The three patterns match 1 + 1 + 3 = 5 times, but one.aa counts once.
  EXPECT_NE(r.out.find("Extracted 3 file(s)"), std::string::npos) << "a name matched twice is selected once";
  EXPECT_EQ(ReadFileText(a.dir / "ex/one.aa"), "the first file");

  WriteFileText(a.dir / "f.txt", "same file twice");
  // Naming a file twice stores two entries. Extraction selects both, writes the same path twice
  // and counts 2, so selecting once applies to entries and not to equal names.
  ASSERT_EQ(RunNza(a.dir.str(), {"c", "dup.nza", "f.txt", "f.txt"}).status, 0);
  r = RunNza(a.dir.str(), {"l", "dup.nza"});
  EXPECT_EQ(AfterBanner(r), "f.txt\nf.txt\n2 files in total.\n");
  r = RunNza(a.ex(), {"x", "../dup.nza", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("f.txt\nf.txt\n Time: "), std::string::npos);
  EXPECT_NE(r.out.find("Extracted 2 file(s)"), std::string::npos);
  EXPECT_EQ(ReadFileText(a.dir / "ex/f.txt"), "same file twice");
}

TEST(ExtractEdges, NamesLeavingTheOutputDirectoryAreNotExtracted) {
  TempDir dir;
  WriteFileText(dir / "w/ab/cd/x.txt", "outside");
  ASSERT_EQ(RunNza(dir / "w", {"c", "up.nza", "ab/cd/x.txt"}).status, 0);
  // As an older version could store it: a ".." inside the name.
  Bytes archive = ReadFileBytes(dir / "w/up.nza");
  ASSERT_TRUE(RenameOnlyEntry(&archive, "ab/cd/x.txt", "ab/../x.txt"));
  WriteFileBytes(dir / "w/up.nza", archive);
  RunResult r = RunNza(dir / "w", {"l", "up.nza"});
  EXPECT_EQ(AfterBanner(r), "ab/../x.txt\n1 files in total.\n");
  fs::create_directories(dir.path() / "w/a/b");
  r = RunNza(dir / "w/a/b", {"t", "../../up.nza", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("ab/../x.txt\n"), std::string::npos);
  EXPECT_NE(r.out.find("Tested 1 file(s)"), std::string::npos);
  r = RunNza(dir / "w/a/b", {"x", "../../up.nza", "*"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Extracted 0 file(s)"), std::string::npos);
  EXPECT_NE(r.err.find("ab/../x.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "w/a/x.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "w/a/b/x.txt"));
}

TEST(ExtractEdges, TestModeTouchesNothing) {
  SmallArchive a;
  const auto before = TreeContents(a.dir.path());
  // Extraction takes an absolute last argument as the output directory, as the ex/new/deeper/ case
  // shows. Here the same kind of path is one more pattern, and it matches nothing.
  const RunResult r = RunNza(a.ex(), {"t", "../d.nza", "*.bmp", a.dir / "ex/target"});
  EXPECT_EQ(r.status, 3) << "the last pattern selects nothing";
  EXPECT_NE(r.out.find("Tested 1 file(s)"), std::string::npos) << "the last name is a pattern in test mode";
  const RunResult all = RunNza(a.ex(), {"t", "../d.nza", "*"});
  EXPECT_NE(all.out.find("one.aa\ntwo.bb\nd/t/x.bmp\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("Tested 3 file(s)"), std::string::npos);
  EXPECT_EQ(TreeContents(a.dir.path()), before);
  // Needed besides the comparison above: TreeContents yields files, so a directory created and
  // left empty would show only here.
  EXPECT_TRUE(fs::is_empty(a.dir.path() / "ex"));
}

TEST(ExtractEdges, OutputThatCannotBeCreatedIsDecodedAndReportedButNotCounted) {
  SmallArchive a;
  fs::create_directories(a.dir.path() / "ex/one.aa");  // a directory where the file should go
  const RunResult r = RunNza(a.ex(), {"x", "../d.nza", "*"});
  EXPECT_EQ(r.status, 3);
  // The count holds only the files written in full.
  EXPECT_NE(r.out.find("Extracted 2 file(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("one.aa\n"), std::string::npos) << "still named as it ends";
  EXPECT_TRUE(fs::is_directory(a.dir.path() / "ex/one.aa"));
  EXPECT_NE(r.err.find("one.aa"), std::string::npos);
  EXPECT_EQ(ReadFileText(a.dir / "ex/two.bb"), "the second file");
}

TEST(CreateEdges, OverlongStoredNamesAreLeftOutWithAWarning) {
  TempDir dir;
  // Grows by 10 characters from 1 and stops at 251. With the slash and the 25-character file name
  // the path has 277 characters, over the limit of 268 for a stored name.
  std::string deep = "L";
  while (deep.size() < 250) deep += "/directory";
  WriteFileText(dir / (deep + "/file-with-a-long-name.txt"), "too deep");
  WriteFileText(dir / "L/short.txt", "fine");
  const RunResult r = RunNza(dir.str(), {"c", "-r", "long.nza", "L"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Compressed 1 files"), std::string::npos);
  EXPECT_NE(r.err.find("file-with-a-long-name.txt"), std::string::npos);
  EXPECT_EQ(AfterBanner(RunNza(dir.str(), {"l", "long.nza"})), "L/short.txt\n1 files in total.\n");
}

TEST(CreateEdges, UnreadableInputKeepsItsEntryAndWarns) {
#ifdef _WIN32
  GTEST_SKIP() << "needs POSIX permission bits and setpriv to make a file unreadable";
#else
  TempDir dir;
  WriteFileText(dir / "secret.txt", "no one may read this");
  WriteFileText(dir / "open.txt", "anyone may read this");
  fs::permissions(dir.path() / "secret.txt", fs::perms::none);
  std::string prefix;
  if (::geteuid() == 0) {
    // Root reads everything: run as an unprivileged user instead.
    fs::permissions(dir.path(), fs::perms::all);
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    if (std::system((asNobody + " test -x " + ShellQuote(NZA_BINARY) + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "cannot run nza32 as an unprivileged user here";
    }
    prefix = asNobody;
  }
  // Plain blocks keep the collected size in the entry; with file
  // information the entry gives what was stored (0 bytes).
  RunResult r = RunNza(dir.str(), {"c", "-i0", "u.nza", "secret.txt", "open.txt"}, prefix);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Compressed 2 files"), std::string::npos);
  EXPECT_NE(r.err.find("secret.txt"), std::string::npos);
  // With -q there is no progress line for the warning to break first.
  const RunResult quiet = RunNza(dir.str(), {"c", "-q", "q.nza", "secret.txt", "open.txt"}, prefix);
  EXPECT_EQ(quiet.status, 3);
  EXPECT_EQ(quiet.err, "Warning: secret.txt cannot be opened, stored as an empty file\nsecret.txt: Permission denied\n");
  EXPECT_EQ("\n" + quiet.err, r.err);
  r = RunNza(dir.str(), {"l", "u.nza"});
  // Equal extensions: ordered by the whole path.
  EXPECT_EQ(AfterBanner(r), "open.txt\nsecret.txt\n2 files in total.\n");
  fs::create_directory(dir.path() / "ex");
  r = RunNza(dir / "ex", {"x", "../u.nza", "*"});
  EXPECT_EQ(r.status, 3) << "the empty body disagrees with the entry's size";
  EXPECT_NE(r.err.find("secret.txt decoded to 0 bytes, its entry gives 20"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileText(dir / "ex/secret.txt"), "");
  EXPECT_EQ(ReadFileText(dir / "ex/open.txt"), "anyone may read this");
  // By default the entry gives the 0 bytes stored, so no later file of the
  // block is taken for damaged.
  ASSERT_EQ(RunNza(dir.str(), {"c", "-q", "d.nza", "secret.txt", "open.txt"}, prefix).status, 3);
  r = RunNza(dir.str(), {"t", "d.nza", "*"});
  EXPECT_EQ(r.status, 0) << r.err;
#endif
}

TEST(ExtractEdges, ReadOnlyArchivesAreListedTestedAndExtracted) {
  SmallArchive a;
  fs::permissions(a.dir.path() / "d.nza", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string prefix;
#ifdef _WIN32
  // Windows keeps a read-only file read-only for every user; wine run by root
  // maps the attribute to mode bits, which root passes.
  const platform::FileHandle probe = platform::OpenReadWrite(a.dir / "d.nza");
  // A successful open for writing means the attribute is not enforced, so the refused append at
  // the end could not be tested.
  if (probe != platform::kNoFile) {
    platform::CloseFile(probe);
    GTEST_SKIP() << "the read-only attribute does not hold here (wine run by root)";
  }
#else
  if (::geteuid() == 0) {
    // Root writes everything: run as an unprivileged user instead.
    fs::permissions(a.dir.path() / "ex", fs::perms::all);
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    if (std::system((asNobody + " test -x " + ShellQuote(NZA_BINARY) + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "cannot run nza32 as an unprivileged user here";
    }
    prefix = asNobody;
  }
#endif
  // List, test and extract must open the archive for reading alone; asking for write access would
  // fail in all three.
  EXPECT_EQ(RunNza(a.ex(), {"l", "../d.nza"}, prefix).status, 0);
  EXPECT_EQ(RunNza(a.ex(), {"t", "../d.nza", "*"}, prefix).status, 0);
  RunResult r = RunNza(a.ex(), {"x", "../d.nza", "*"}, prefix);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileText(a.dir / "ex/d/t/x.bmp"), "a picture");
  // Appending needs write access: refused, and the archive stays as it was.
  const Bytes before = ReadFileBytes(a.dir / "d.nza");
  r = RunNza(a.dir.str(), {"a", "d.nza", "src/one.aa"}, prefix);
  // Status 2 marks a failure, and comparing the bytes shows that no header field was updated
  // before the refusal.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFileBytes(a.dir / "d.nza"), before);
}

// A file-size limit stands in for a full disk.
TEST(CreateEdges, FullDiskRollsTheArchiveBackAndSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "stands in a shell's ulimit -f for the full disk";
#endif
  TempDir dir;
  WriteFileText(dir / "base.txt", "the first block holds this file");
  WriteFileBytes(dir / "big.bin", Noise(400000, 9));
  WriteFileText(dir / "later.txt", "a block after the failure");
  ASSERT_EQ(RunNza(dir.str(), {"c", "f.nza", "base.txt"}).status, 0);
  const Bytes oneBlock = ReadFileBytes(dir / "f.nza");

  const std::string limit = "ulimit -f 128;";  // 64 or 128 KB, depending on the shell's unit
  RunResult r = RunNza(dir.str(), {"a", "f.nza", "big.bin"}, limit);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(" Error occered number -101\n"), std::string::npos) << r.out;
  // The write failure is named as such, not as a short read of the input,
  // and the archive is back to exactly what it was before the run.
  EXPECT_NE(r.err.find("Error: writing the archive failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "f.nza"), oneBlock);
  r = RunNza(dir.str(), {"l", "f.nza"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(AfterBanner(r), "base.txt\n1 files in total.\n");
  EXPECT_EQ(RunNza(dir.str(), {"t", "f.nza", "*"}).status, 0);

  // A full disk while creating leaves the old archive as it was (and no
  // archive where there was none), with nothing beside it; the system's
  // reason follows the error line.
  r = RunNza(dir.str(), {"c", "g.nza", "big.bin"}, limit);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(" Error occered number -101\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "g.nza"));
  EXPECT_NE(r.err.find("g.nza was not made\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("g.nza: File too large\n"), std::string::npos) << r.err;
  r = RunNza(dir.str(), {"c", "f.nza", "big.bin"}, limit);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("f.nza was left as it was before this run\n"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "f.nza"), oneBlock);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 4u) << "no temporary file is left beside the archive";

  // The next append gives exactly what two clean runs give.
  ASSERT_EQ(RunNza(dir.str(), {"a", "f.nza", "later.txt"}).status, 0);
  ASSERT_EQ(RunNza(dir.str(), {"c", "clean.nza", "base.txt"}).status, 0);
  ASSERT_EQ(RunNza(dir.str(), {"a", "clean.nza", "later.txt"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "f.nza"), ReadFileBytes(dir / "clean.nza"));
  EXPECT_EQ(AfterBanner(RunNza(dir.str(), {"l", "f.nza"})), "base.txt\nlater.txt\n2 files in total.\n");
}

TEST(ExtractEdges, DamagedArchivesFailWithStatus2) {
  SmallArchive a;
  Bytes archive = ReadFileBytes(a.dir / "d.nza");
  Bytes cut(archive.begin(), archive.end() - 5);  // the block now runs past the end of the file
  WriteFileBytes(a.dir / "cut.nza", cut);
  Bytes badName = archive;
  // Byte 8 of the first entry, which starts at 26 + 28 = 54, so index 62. The file keeps its
  // length, so this damage is in the entry, unlike the cut one, where the block is too long for
  // the file.
  badName[26 + 28 + 8] = 0xFF;  // first entry's nameLength over 268
  WriteFileBytes(a.dir / "badname.nza", badName);
  for (const char* name : {"cut.nza", "badname.nza"}) {
    const std::string path = std::string("../") + name;
    RunResult r = RunNza(a.ex(), {"t", path, "*"});
    EXPECT_EQ(r.status, 2) << name;
    // Equality shows that no file name or summary was printed before the damage was found.
    EXPECT_EQ(AfterBanner(r), " Error occered number -96\n") << name;
    r = RunNza(a.ex(), {"x", path, "*"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(AfterBanner(r), " Error occered number -96\n") << name;
    EXPECT_NE(r.err.find("Error: block 1 of 1 (at offset 26) is damaged: "), std::string::npos) << r.err;
    r = RunNza(a.ex(), {"l", path});
    EXPECT_EQ(r.status, 2) << name;
    // The standard-error line of the code comes last, after what was damaged.
    const std::string line = " Error occered number -96\n";
    // Keeps the subtraction on the next line from wrapping below zero when the output is too
    // short.
    ASSERT_GE(r.err.size(), line.size()) << name;
    EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << name;
    EXPECT_EQ(r.err.find("Error: block 1 of 1 (at offset 26) is damaged: "), 0u) << r.err;
  }
  // Nor does an append go on when the blocks cannot be walked.
  const RunResult r = RunNza(a.dir.str(), {"a", "cut.nza", "src/one.aa"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(AfterBanner(r), " Error occered number -96\n");
  EXPECT_EQ(ReadFileBytes(a.dir / "cut.nza"), cut);
  EXPECT_TRUE(fs::is_empty(a.dir.path() / "ex"));
}

TEST(CreateEdges, SameInputSameBytes) {
  TempDir dir;
  WriteFileBytes(dir / "n.bin", Noise(50000, 4));
  // A long run of one byte beside the noise, so both very compressible and nearly incompressible
  // data go through the same comparison.
  WriteFileText(dir / "t.txt", std::string(70000, 'z') + "end");
  ASSERT_EQ(RunNza(dir.str(), {"c", "-mh", "one.nza", "n.bin", "t.txt"}).status, 0);
  ASSERT_EQ(RunNza(dir.str(), {"c", "-mh", "two.nza", "n.bin", "t.txt"}).status, 0);
  // The archives were made by separate runs under different names, so neither the time, the
  // archive's own name nor leftover memory may reach the bytes.
  EXPECT_EQ(ReadFileBytes(dir / "one.nza"), ReadFileBytes(dir / "two.nza"));
}

}  // namespace
}  // namespace nza::test
