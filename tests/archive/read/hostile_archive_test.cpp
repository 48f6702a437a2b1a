// Archives whose records describe far more than they hold: names that each
// take most of their characters from the one before, entries that decode to
// more than their size, runs of empty chunks. Small archives built here show
// the bounds (a budget given small where the real one is MB); the benchmark
// bench/degenerate.sh measures the full-size cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/drivers.h"
#include "archive/format/block_walk.h"
#include "common/error_codes.h"
#include "tests/archive/archive_builder.h"
#include "tests/archive/fake_reporter.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

using test::Bytes;
using Kind = test::FakeReporter::Kind;

// n names of 259 characters, each coded as one byte of prefix and one
// character against the one before.
std::vector<std::string> LongNames(size_t n) {
  std::vector<std::string> names;
  std::string name(258, 'a');
  for (size_t i = 0; i < n; ++i) names.push_back(name + static_cast<char>('a' + i % 26));
  return names;
}

TEST(HostileArchive, NamesAreReadWithinTheirBudget) {
  const std::vector<std::string> names = LongNames(200);
  test::TempDir dir;
  test::WriteFileBytes(dir / "n.nza", test::BuildArchive({{names, Bytes{0xC0, 0x40}}}));
  const uint64_t need = 200 * (259 + kHeldNameOverhead);
  const struct {
    uint64_t budget;
    int result;
    size_t entries;
  } cases[] = {{need, kOk, 200}, {need - 1, kErrNoMemory, 0}, {0, kErrNoMemory, 0}, {UINT64_MAX, kOk, 200}};
  for (const auto& c : cases) {
    ArchiveSession session;
    ASSERT_EQ(session.Open(dir / "n.nza", false), kOk);
    BlockInfo block;
    const int64_t size = session.io.Seek(0, platform::SeekFrom::End);
    EXPECT_EQ(ReadBlock(session.io, kArchiveHeaderSize, size, &block, c.budget), c.result) << c.budget;
    EXPECT_EQ(block.entries.size(), c.entries) << c.budget;
    if (c.result == kOk) {
      EXPECT_EQ(HeldNameBytes(block), need);
    }
  }
}

// A real archive whose entry says fewer bytes than its stream holds: the file
// is damage from the first byte past its size on, and nothing of it stays.
TEST(HostileArchive, AFileNeverDecodesPastItsEntrysSize) {
  test::TempDir dir;
  Bytes content(100000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 13);
  test::WriteFileBytes(dir / "in/big.bin", content);
  test::WriteFileBytes(dir / "in/small.txt", Bytes{'h', 'i'});
  {
    ArchiveSession session;
    ASSERT_EQ(session.Create(dir / "a.nza"), kOk);
    ASSERT_EQ(AddFiles(session, {dir / "in/*"}, false, nullptr, false), 2);
  }
  Bytes archive = test::ReadFileBytes(dir / "a.nza");
  // The first entry (big.bin, sorted first by extension) says 1 byte.
  const size_t entry = kArchiveHeaderSize + kBlockHeaderSize;
  for (size_t i = 0; i < 8; ++i) archive[entry + i] = i == 0 ? 1 : 0;
  test::WriteFileBytes(dir / "a.nza", archive);
  const std::string big = ArchiveSession::StoredName(dir / "in/big.bin");
  for (const bool testMode : {true, false}) {
    for (const unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(testMode ? "t" : "x");
      ArchiveSession session;
      ASSERT_EQ(session.Open(dir / "a.nza", false), kOk);
      test::FakeReporter fake;
      EXPECT_EQ(ExtractFiles(session, {"*"}, dir / "out", testMode, &fake.report, threads), kErrDamaged);
      const std::vector<DamageNote> damage = fake.Damages();
      ASSERT_EQ(damage.size(), 1u);
      EXPECT_EQ(damage[0].check, "the file decodes to more bytes than its entry gives");
      EXPECT_EQ(damage[0].file, big);
      EXPECT_TRUE(fake.Of(Kind::Extracted).empty());
      EXPECT_FALSE(std::filesystem::exists(dir / ("out/" + big)));
    }
  }
}

// Chunks of the other stream, empty, by the hundred thousand between a
// block's two chunks: each reader steps over them and the file decodes as it
// did.
TEST(HostileArchive, RunsOfEmptyChunksAreSteppedOver) {
  test::TempDir dir;
  Bytes content(5000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>("abcab d\n"[(i * i) % 8]);
  test::WriteFileBytes(dir / "in/f.txt", content);
  {
    ArchiveSession session;
    ASSERT_EQ(session.Create(dir / "a.nza"), kOk);
    ASSERT_EQ(AddFiles(session, {dir / "in/f.txt"}, false, nullptr, false), 1);
  }
  Bytes archive = test::ReadFileBytes(dir / "a.nza");
  BlockHeader header = BlockHeader::Load(archive.data() + kArchiveHeaderSize);
  const std::string name = ArchiveSession::StoredName(dir / "in/f.txt");
  // One entry, then the stream-A chunk (flag, length, data), then stream B.
  const size_t chunks = kArchiveHeaderSize + kBlockHeaderSize + kFileEntrySize + name.size() + 9;
  ASSERT_EQ(archive[chunks], 0x80);
  const uint32_t lengthA = archive[chunks + 1] | archive[chunks + 2] << 8 | archive[chunks + 3] << 16;
  const size_t afterA = chunks + 5 + lengthA;
  ASSERT_EQ(archive[afterA] & 0x80, 0);
  for (const uint8_t empty : {uint8_t{0xC0}, uint8_t{0x80}}) {
    Bytes crafted = archive;
    // 0xC0: empty stream-A chunks as flag bytes alone; 0x80: with a zero length field.
    Bytes run;
    for (int i = 0; i < 100000; ++i) {
      run.push_back(empty);
      if (empty == 0x80) run.insert(run.end(), 4, 0);
    }
    crafted.insert(crafted.begin() + static_cast<ptrdiff_t>(afterA), run.begin(), run.end());
    BlockHeader h = header;
    h.bodySize += run.size();
    h.Store(crafted.data() + kArchiveHeaderSize);
    test::WriteFileBytes(dir / "c.nza", crafted);
    ArchiveSession session;
    ASSERT_EQ(session.Open(dir / "c.nza", false), kOk);
    test::FakeReporter fake;
    EXPECT_EQ(ExtractFiles(session, {"*"}, dir / "out", false, &fake.report), 1) << fake.Lines();
    EXPECT_EQ(test::ReadFileBytes(dir / ("out/" + name)), content);
  }
}

#ifndef _WIN32
// A backslash in the name of a directory or link entry is a character of the
// name, as in the names of files: no directory is made for what precedes it.
TEST(HostileArchive, BackslashesInDirectoryAndLinkNamesMakeNoDirectories) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "in/d\\e");
  std::filesystem::create_symlink("target", dir / "in/l\\k");
  test::WriteFileBytes(dir / "in/f\\g", Bytes{'x'});
  {
    ArchiveSession session;
    session.keepFileInfo = true;
    ASSERT_EQ(session.Create(dir / "a.nza"), kOk);
    ASSERT_EQ(AddFiles(session, {dir / "in"}, true, nullptr, false), 3);
  }
  ArchiveSession session;
  ASSERT_EQ(session.Open(dir / "a.nza", false), kOk);
  test::FakeReporter fake;
  EXPECT_EQ(ExtractFiles(session, {"*"}, dir / "out", false, &fake.report), 3) << fake.Lines();
  const std::string in = dir / ("out/" + ArchiveSession::StoredName(dir / "in"));
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::directory_iterator(in)) made.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"d\\e", "f\\g", "l\\k"}));
  EXPECT_TRUE(std::filesystem::is_directory(in + "/d\\e"));
  EXPECT_TRUE(std::filesystem::is_symlink(in + "/l\\k"));
}
#endif

}  // namespace
}  // namespace nza
