// Runs that meet links, damaged or mislabelled archives and a second writer,
// through the built nza32: nothing outside the output is written, intact
// blocks survive a damaged one, and a second writer never spoils the first.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <random>
#include <thread>

#include "archive/format/archive_records.h"
#include "platform/platform.h"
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

// The offset of the first chunk of the block whose header is at start.
size_t FirstChunkOf(const Bytes& archive, size_t start) {
  const BlockHeader block = BlockHeader::Load(archive.data() + start);
  size_t pos = start + kBlockHeaderSize;
  for (uint32_t i = 0; i < block.fileCount; ++i) pos += kFileEntrySize + (archive[pos + 8] | archive[pos + 9] << 8);
  return pos;
}

size_t SecondBlockOf(const Bytes& archive) {
  return kArchiveHeaderSize + kBlockHeaderSize + BlockHeader::Load(archive.data() + kArchiveHeaderSize).bodySize;
}

// Two blocks: one.aa alone, then small.aa and big.zz (large enough to be
// decoded in several pieces).
struct TwoBlocks {
  TempDir dir;
  Bytes archive;
  TwoBlocks() {
    WriteFileText(dir / "one.aa", "the first block's file");
    WriteFileText(dir / "small.aa", "a small file before the big one");
    WriteFileBytes(dir / "big.zz", Noise(700000, 5));
    // Plain blocks: the cases count blocks and offsets.
    EXPECT_EQ(RunNza(dir.str(), {"c", "-i0", "d.nza", "one.aa"}).status, 0);
    EXPECT_EQ(RunNza(dir.str(), {"a", "-i0", "d.nza", "small.aa", "big.zz"}).status, 0);
    archive = ReadFileBytes(dir / "d.nza");
    fs::create_directory(dir.path() / "out");
  }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    WriteFileBytes(dir / name, bytes);
    return name;
  }
};

TEST(DamagedBlocks, TheBlockAfterADamagedOneStillExtracts) {
  TwoBlocks t;
  Bytes damaged = t.archive;
  damaged[FirstChunkOf(damaged, kArchiveHeaderSize)] = 0x21;  // a flag byte no chunk has
  const std::string name = t.Write("damaged.nza", damaged);

  RunResult r = RunNza(t.dir.str(), {"x", name, "*", t.dir / "out"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Has(r.out, " Error occered number -96\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "/out/big.zz\n")) << r.out;
  EXPECT_TRUE(Has(r.err, "block 1 of 2 (at offset 26) is damaged: a chunk's flag byte is not one the format has, in one.aa"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "Removed the partly written " + (t.dir / "out") + "/one.aa")) << r.err;
  EXPECT_FALSE(fs::exists(t.dir / "out/one.aa"));
  EXPECT_EQ(ReadFileText(t.dir / "out/small.aa"), ReadFileText(t.dir / "small.aa"));
  EXPECT_EQ(ReadFileBytes(t.dir / "out/big.zz"), ReadFileBytes(t.dir / "big.zz"));

  r = RunNza(t.dir.str(), {"t", name, "*"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.out, "small.aa\nbig.zz\n")) << r.out;
  EXPECT_TRUE(Has(r.err, "block 1 of 2")) << r.err;
}

TEST(DamagedBlocks, ACutArchiveListsAndExtractsWhatLiesBeforeTheCut) {
  TwoBlocks t;
  const Bytes cut(t.archive.begin(), t.archive.end() - 1000);  // inside big.zz's data
  const std::string name = t.Write("cut.nza", cut);

  RunResult r = RunNza(t.dir.str(), {"l", name});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(AfterBanner(r), "one.aa\nsmall.aa\nbig.zz\n3 files in total.\n");
  EXPECT_TRUE(Has(r.err, "block 2 of 2")) << r.err;

  r = RunNza(t.dir.str(), {"x", name, "*", t.dir / "out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, ", in big.zz\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "Removed the partly written")) << r.err;
  EXPECT_FALSE(fs::exists(t.dir / "out/big.zz"));
  EXPECT_EQ(ReadFileText(t.dir / "out/one.aa"), ReadFileText(t.dir / "one.aa"));
  EXPECT_EQ(ReadFileText(t.dir / "out/small.aa"), ReadFileText(t.dir / "small.aa"));

  // A cut inside the first block's entries still lists the entries before it.
  WriteFileText(t.dir / "list/a.aa", "a");
  WriteFileText(t.dir / "list/b.bb", "b");
  WriteFileText(t.dir / "list/c.cc", "c");
  ASSERT_EQ(RunNza(t.dir / "list", {"c", "../three.nza", "a.aa", "b.bb", "c.cc"}).status, 0);
  const Bytes three = ReadFileBytes(t.dir / "three.nza");
  const size_t secondEntryEnd = kArchiveHeaderSize + kBlockHeaderSize + 2 * (kFileEntrySize + 13);
  t.Write("three-cut.nza", Bytes(three.begin(), three.begin() + secondEntryEnd + 4));
  r = RunNza(t.dir.str(), {"l", "three-cut.nza"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(AfterBanner(r), "a.aa\nb.bb\n2 files in total.\n");
}

// Complete blocks after the counted ones, told apart by the header's totals.
// A header that counts one block too few but whose file count and total size
// include it: every reader reads the block (with a warning) and an append
// repairs the count. A header whose totals are those of the counted blocks
// alone: the block is an append that never committed (a kill between the
// block and the header): readers warn and pass it over, an append cuts it
// with a warning naming it. Totals that fit neither: named, append refused.
TEST(UncountedBlocks, TheHeaderTotalsTellALowCountFromAnUncommittedAppend) {
  TwoBlocks t;
  Bytes low = t.archive;
  low[4] = 1;  // blockCount 2 -> 1, the totals still those of both blocks
  const std::string name = t.Write("low.nza", low);

  RunResult r = RunNza(t.dir.str(), {"l", name});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(AfterBanner(r), "one.aa\nsmall.aa\nbig.zz\n3 files in total.\n");
  EXPECT_TRUE(Has(r.err, "include the 1 complete block(s) after them (its block count is damaged); they are read too"))
      << r.err;
  for (const char* command : {"t", "x"}) {
    r = RunNza(t.dir.str(), {command, name, "*", t.dir / "out"});
    EXPECT_EQ(r.status, 3) << command;
    EXPECT_TRUE(Has(r.out, "big.zz\n")) << command << r.out;
    EXPECT_TRUE(Has(r.err, "they are read too")) << command << r.err;
  }
  EXPECT_EQ(ReadFileBytes(t.dir / "out/big.zz"), ReadFileBytes(t.dir / "big.zz"));
  r = RunNza(t.dir.str(), {"a", "-i0", name, "one.aa"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(Has(r.err, "the count is repaired to 2")) << r.err;
  r = RunNza(t.dir.str(), {"l", name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AfterBanner(r), "one.aa\nsmall.aa\nbig.zz\none.aa\n4 files in total.\n");

  // The header of the one-block archive over both blocks: the append of the
  // second never committed.
  ASSERT_EQ(RunNza(t.dir.str(), {"c", "-i0", "one.nza", "one.aa"}).status, 0);
  const Bytes oneBlock = ReadFileBytes(t.dir / "one.nza");
  Bytes uncommitted = t.archive;
  std::copy(oneBlock.begin(), oneBlock.begin() + kArchiveHeaderSize, uncommitted.begin());
  const std::string tail = t.Write("tail.nza", uncommitted);
  r = RunNza(t.dir.str(), {"l", tail});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(AfterBanner(r), "one.aa\n1 files in total.\n");
  EXPECT_TRUE(Has(r.err, "1 complete block(s) at offset " + std::to_string(SecondBlockOf(t.archive)) +
                             " (2 file(s), 700031 bytes) are an append that never completed"))
      << r.err;
  r = RunNza(t.dir.str(), {"t", tail, "*"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Has(r.out, "Tested 1 file(s)")) << r.out;
  r = RunNza(t.dir.str(), {"a", tail, "small.aa"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(Has(r.err, "Warning: cut off 1 complete block(s) at offset")) << r.err;
  ASSERT_EQ(RunNza(t.dir.str(), {"a", "one.nza", "small.aa"}).status, 0);
  EXPECT_EQ(ReadFileBytes(t.dir / tail), ReadFileBytes(t.dir / "one.nza"));
  // And the next append goes on from there.
  EXPECT_EQ(RunNza(t.dir.str(), {"a", tail, "one.aa"}).status, 0);

  // Totals that fit neither reading: named, and nothing is appended.
  Bytes neither = low;
  neither[8] = 7;  // fileCount
  const std::string odd = t.Write("odd.nza", neither);
  r = RunNza(t.dir.str(), {"a", odd, "one.aa"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(AfterBanner(r), " Error occered number -96\n");
  EXPECT_TRUE(Has(r.err, "1 complete block(s) follow the 1 the archive header counts")) << r.err;
  EXPECT_EQ(ReadFileBytes(t.dir / odd), neither);
  r = RunNza(t.dir.str(), {"l", odd});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(AfterBanner(r), "one.aa\n1 files in total.\n");
  EXPECT_TRUE(Has(r.err, "Warning: 1 complete block(s) follow")) << r.err;
}

TEST(UncountedBlocks, WhatAnInterruptedRunLeavesIsDropped) {
  TwoBlocks t;
  // The archive as it was before the interrupted run: its first block alone.
  ASSERT_EQ(RunNza(t.dir.str(), {"c", "clean.nza", "one.aa"}).status, 0);
  const Bytes oneBlock = ReadFileBytes(t.dir / "clean.nza");
  const auto second = t.archive.begin() + static_cast<std::ptrdiff_t>(SecondBlockOf(t.archive));
  Bytes placeholder = oneBlock;  // the placeholder header a run writes first, then part of its body
  uint8_t record[kBlockHeaderSize];
  BlockHeader().Store(record);
  placeholder.insert(placeholder.end(), record, record + kBlockHeaderSize);
  placeholder.insert(placeholder.end(), second + kBlockHeaderSize, second + kBlockHeaderSize + 500);
  Bytes cutBlock = oneBlock;  // a finished block header over a body cut short
  cutBlock.insert(cutBlock.end(), second, t.archive.end() - 5000);
  Bytes garbage = oneBlock;
  garbage.insert(garbage.end(), {1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(RunNza(t.dir.str(), {"a", "clean.nza", "small.aa"}).status, 0);
  const Bytes clean = ReadFileBytes(t.dir / "clean.nza");
  const struct {
    const char* what;
    Bytes archive;
  } cases[] = {{"placeholder", placeholder}, {"cut block", cutBlock}, {"loose bytes", garbage}};
  for (const auto& c : cases) {
    const std::string name = t.Write("tail.nza", c.archive);
    RunResult r = RunNza(t.dir.str(), {"l", name});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    r = RunNza(t.dir.str(), {"a", name, "small.aa"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(ReadFileBytes(t.dir / name), clean) << c.what;
  }
}

// Links met while extracting, with and without an output directory: one at
// the file's own place is replaced by the file, one in a directory part of
// the name stops that file (status 3). Nothing outside is touched.
TEST(ExtractionLinks, LinksInTheOutputAreNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows C++ library makes no links, and wine shows host links as plain files";
#endif
  TempDir dir;
  WriteFileText(dir / "tree/src/f.txt", "stored f");
  WriteFileText(dir / "tree/g.txt", "stored g");
  ASSERT_EQ(RunNza(dir / "tree", {"c", "-r", "../a.nza", "src", "g.txt"}).status, 0);
  WriteFileText(dir / "elsewhere/target.txt", "outside");
  for (const bool intoDirectory : {true, false}) {
    const fs::path out = dir.path() / (intoDirectory ? "out" : "here");
    fs::remove_all(out);
    fs::create_directories(out / "src");
    fs::create_symlink(dir.path() / "elsewhere/target.txt", out / "src/f.txt");
    std::vector<std::string> args = {"x", dir / "a.nza", "*"};
    if (intoDirectory) args.push_back(out.string());
    RunResult r = RunNza(out.string(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(out / "src/f.txt"));
    EXPECT_EQ(ReadFileText((out / "src/f.txt").string()), "stored f");
    EXPECT_EQ(ReadFileText(dir / "elsewhere/target.txt"), "outside");

    // The directory part is a link now.
    fs::remove_all(out / "src");
    fs::create_directory_symlink(dir.path() / "elsewhere", out / "src");
    r = RunNza(out.string(), args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "not extracted, a directory on its path is a link or not a directory: ")) << r.err;
    EXPECT_EQ(ReadFileText(dir / "elsewhere/target.txt"), "outside");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/f.txt"));
    EXPECT_EQ(ReadFileText((out / "g.txt").string()), "stored g");

    // A plain file where a directory should be.
    fs::remove(out / "src");
    WriteFileText((out / "src").string(), "a file");
    r = RunNza(out.string(), args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(ReadFileText((out / "src").string()), "a file");
  }
}

#ifndef _WIN32
// New archives and extracted files are 0666 less the umask.
TEST(FileModes, TheUmaskDecides) {
  TempDir dir;
  WriteFileText(dir / "f.txt", "text");
  for (const char* mask : {"022", "027", "077"}) {
    const std::string prefix = std::string("umask ") + mask + ";";
    const mode_t expected = 0666 & ~static_cast<mode_t>(std::stoi(mask, nullptr, 8));
    fs::remove_all(dir / "out");
    fs::remove(dir / "m.nza");
    ASSERT_EQ(RunNza(dir.str(), {"c", "-i0", "m.nza", "f.txt"}, prefix).status, 0);
    ASSERT_EQ(RunNza(dir.str(), {"x", "m.nza", "*", dir / "out"}, prefix).status, 0);
    for (const std::string& path : {dir / "m.nza", dir / "out/f.txt"}) {
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_mode & 0777, expected) << path << " umask " << mask;
    }
  }
}

// Two appends at once: the second waits for the first's lock, and both
// blocks end up in the archive, whole.
TEST(Writers, TwoAppendsAtOnceBothLand) {
  TempDir dir;
  WriteFileText(dir / "first.txt", "the first block");
  WriteFileBytes(dir / "one.bin", Noise(1500000, 1));
  WriteFileBytes(dir / "two.bin", Noise(1500000, 2));
  ASSERT_EQ(RunNza(dir.str(), {"c", "-i0", "w.nza", "first.txt"}).status, 0);
  // Both runs start while the test holds the lock, so they meet it together.
  const platform::FileHandle held = platform::OpenReadWrite(dir / "w.nza");
  ASSERT_TRUE(platform::LockExclusive(held, 0));
  RunResult results[2];
  std::thread runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i] = std::thread([&, i] {
      TempDir own;  // each run's captured output beside a directory of its own
      results[i] = RunNza(own.str(), {"a", "-i0", dir / "w.nza", dir / (i == 0 ? "one.bin" : "two.bin")});
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  platform::CloseFile(held);
  for (std::thread& t : runs) t.join();
  for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.out << r.err;
  const Bytes archive = ReadFileBytes(dir / "w.nza");
  EXPECT_EQ(ArchiveHeader::Load(archive.data()).blockCount, 3u);
  const RunResult t = RunNza(dir.str(), {"t", "w.nza", "*"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_TRUE(Has(t.out, "Tested 3 file(s)")) << t.out;
}

// While another run holds the lock past the wait, both writers give up with
// a line that says why, their error line and status 2, and the archive is
// as it was: create does not empty it first. (Both wait at once: one wait.)
TEST(Writers, ASecondWriterGivesUpAndTouchesNothing) {
  TempDir dir;
  WriteFileText(dir / "f.txt", "stored");
  ASSERT_EQ(RunNza(dir.str(), {"c", "w.nza", "f.txt"}).status, 0);
  const Bytes before = ReadFileBytes(dir / "w.nza");
  const platform::FileHandle held = platform::OpenReadWrite(dir / "w.nza");
  ASSERT_TRUE(platform::LockExclusive(held, 0));
  const struct {
    const char* command;
    const char* line;
  } cases[] = {{"c", " Error occered number -99\n"}, {"a", " Error occered number -100\n"}};
  RunResult results[2];
  std::thread runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i] = std::thread([&, i] {
      TempDir own;
      results[i] = RunNza(own.str(), {cases[i].command, dir / "w.nza", dir / "f.txt"});
    });
  }
  for (std::thread& t : runs) t.join();
  EXPECT_EQ(RunNza(dir.str(), {"l", "w.nza"}).status, 0);  // readers need no lock
  platform::CloseFile(held);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i].status, 2) << cases[i].command;
    EXPECT_EQ(AfterBanner(results[i]), cases[i].line) << cases[i].command;
    EXPECT_TRUE(Has(results[i].err, "w.nza is being written by another run")) << results[i].err;
  }
  EXPECT_EQ(ReadFileBytes(dir / "w.nza"), before);
}
#endif

}  // namespace
}  // namespace nza::test
