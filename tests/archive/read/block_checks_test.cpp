// The checks that keep a file with wrong bytes from passing as intact: a file
// of an extended block that ends at another length than its entry's (and
// every file after it), a block whose reserved word has been zeroed while its
// names still carry information, and an archive header whose totals disagree
// with its blocks. Each case is a small archive altered by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/drivers.h"
#include "archive/format/block_walk.h"
#include "archive/format/byte_order.h"
#include "archive/format/file_info.h"
#include "coder/crc32.h"
#include "common/error_codes.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Three files, a.txt, b.txt and c.txt, in one block of a new archive.
struct ThreeFiles {
  test::TempDir dir;
  std::string archive = dir / "t.nza";
  Bytes bytes;
  explicit ThreeFiles(bool keepInfo) {
    test::WriteFileText(dir / "src/a.txt", "first file, left alone\n");
    test::WriteFileText(dir / "src/b.txt", "second file, whose entry is altered\n");
    test::WriteFileText(dir / "src/c.txt", "third file, decoded after it\n");
    ArchiveSession session;
    session.Configure(1 << 20, 1, true);
    session.keepFileInfo = keepInfo;
    EXPECT_EQ(session.Create(archive), kOk);
    test::ScopedCurrentDir cd(dir / "src");
    EXPECT_EQ(AddFiles(session, {"a.txt", "b.txt", "c.txt"}, false), 3);
    session.Close();
    bytes = test::ReadFileBytes(archive);
  }
  // Offset of entry k's record (names are 5 characters, front-coded).
  BlockInfo Block() const {
    ArchiveSession session;
    session.Open(archive, false);
    BlockInfo block;
    EXPECT_EQ(ReadBlock(session.io, kArchiveHeaderSize, session.io.Seek(0, platform::SeekFrom::End), &block, UINT64_MAX), kOk);
    return block;
  }
  // Seals the block's entry table again, as a writer would have.
  void Reseal(Bytes& b) const {
    const BlockInfo block = Block();
    const size_t table = kArchiveHeaderSize + kBlockHeaderSize;
    const uint32_t crc = Crc32Update(Crc32Update(0, b.data() + table, block.entriesEnd - table),
                                     b.data() + kArchiveHeaderSize, 24);
    PutLe(b.data() + kArchiveHeaderSize + 24, ReservedWord(crc), 4);
  }
};

struct Outcome {
  int result = 0;
  DriverReport report;
};

Outcome Extract(const std::string& archive, const std::string& out, bool testMode, unsigned threads = 1) {
  ArchiveSession session;
  session.Open(archive, false);
  Outcome r;
  r.result = ExtractFiles(session, {"*"}, out, testMode, &r.report, threads);
  return r;
}

// The entry of b.txt says one byte more than was stored, in a table whose
// check still matches: b.txt and c.txt are damaged, a.txt is intact.
TEST(BlockChecks, ALengthOtherThanTheEntrysMakesThatFileAndEveryLaterOneDamaged) {
  for (const unsigned threads : {1u, 4u}) {
    ThreeFiles t(true);
    Bytes b = t.bytes;
    const size_t second = kArchiveHeaderSize + kBlockHeaderSize + kFileEntrySize + 5 + 1 + 8;
    PutLe(b.data() + second, GetLe(b.data() + second, 8) + 1, 8);
    PutLe(b.data() + kArchiveHeaderSize + 8, GetLe(b.data() + kArchiveHeaderSize + 8, 8) + 1, 8);  // block raw size
    PutLe(b.data() + 15, GetLe(b.data() + 15, 8) + 1, 8);                                          // archive total
    t.Reseal(b);
    test::WriteFileBytes(t.archive, b);
    ASSERT_EQ(t.Block().entries[1].name, "b.txt");
    ASSERT_EQ(t.Block().entries[1].size, 37u);

    EXPECT_EQ(Extract(t.archive, "", true, threads).report.damaged, 2u);
    const std::string out = t.dir / ("out" + std::to_string(threads));
    const Outcome r = Extract(t.archive, out, false, threads);
    EXPECT_EQ(r.report.damaged, 2u);
    EXPECT_EQ(test::ReadFileText(out + "/a.txt"), "first file, left alone\n");
    EXPECT_FALSE(fs::exists(out + "/b.txt"));
    EXPECT_FALSE(fs::exists(out + "/c.txt"));
    EXPECT_TRUE(fs::exists(out + "/b.txt.damaged"));
    EXPECT_TRUE(fs::exists(out + "/c.txt.damaged"));
  }
}

// The reserved word of an extended block zeroed: the block is reported as
// damaged; each file still passes or fails its CRC, and with one more flip in
// the data, the file it hits is not left under its own name.
TEST(BlockChecks, AZeroedReservedWordWithFilledNamesIsDamage) {
  ThreeFiles t(true);
  Bytes b = t.bytes;
  PutLe(b.data() + kArchiveHeaderSize + 24, 0, 4);
  test::WriteFileBytes(t.archive, b);
  Outcome r = Extract(t.archive, "", true);
  EXPECT_EQ(r.report.damaged, 1u);

  // With stored (level 1 text is LZ-coded) data altered near the end of
  // the block, the last file fails its mark.
  const std::string out = t.dir / "out";
  b[b.size() - 12] ^= 0x04;
  test::WriteFileBytes(t.archive, b);
  r = Extract(t.archive, out, false);
  EXPECT_TRUE(r.result < 0 || r.report.damaged >= 2u) << r.report.damaged;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    const std::string path = out + "/" + name;
    if (fs::exists(path)) {
      EXPECT_EQ(test::ReadFileText(path), test::ReadFileText(t.dir / ("src/" + std::string(name)))) << name;
    }
  }

  // A plain block is not affected: its fillers are zero.
  ThreeFiles plain(false);
  EXPECT_EQ(GetLe(plain.bytes.data() + kArchiveHeaderSize + 24, 4), 0u);
  r = Extract(plain.archive, "", true);
  EXPECT_EQ(r.report.damaged, 0u);
  EXPECT_EQ(r.report.warnings, 0u);
}

// The header's file count or total size altered: a warning naming both
// figures, in a plain archive as in an extended one; every file is still
// extracted. An append says so before it goes on.
TEST(BlockChecks, HeaderTotalsAreComparedInEveryArchive) {
  for (const bool keepInfo : {false, true}) {
    for (const size_t offset : {size_t{8}, size_t{15}}) {
      ThreeFiles t(keepInfo);
      Bytes b = t.bytes;
      b[offset] ^= 0x01;
      test::WriteFileBytes(t.archive, b);
      for (const bool testMode : {true, false}) {
        const std::string out = t.dir / (testMode ? "t" : "x");
        const Outcome r = Extract(t.archive, out, testMode);
        EXPECT_EQ(r.result, 3);
        EXPECT_EQ(r.report.damaged, 0u);
        EXPECT_EQ(r.report.warnings, 1u) << keepInfo << " " << offset;
      }
      EXPECT_EQ(test::ReadFileText(t.dir / "x/c.txt"), "third file, decoded after it\n");

      ArchiveSession session;
      session.Configure(1 << 20, 1, true);
      session.keepFileInfo = keepInfo;
      ASSERT_EQ(session.Open(t.archive), kOk);
      DriverReport report;
      test::ScopedCurrentDir cd(t.dir / "src");
      EXPECT_EQ(AddFiles(session, {"a.txt"}, false, &report), 1);
      EXPECT_EQ(report.warnings, 1u);
    }
  }
}

}  // namespace
}  // namespace nza
