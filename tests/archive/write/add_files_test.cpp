#include <gtest/gtest.h>

#include <cstdio>

#include "archive/drivers.h"
#include "platform/platform.h"
#include "common/error_codes.h"
#include "tests/archive/fake_reporter.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

TEST(AddFiles, BlockDictionaryIsComparedIn64Bits) {
  struct Case {
    uint32_t requested;
    uint64_t raw;
    uint32_t dict;
  };
  const std::vector<Case> cases = {
      {0x2000000, 30, 1054},
      {0x2000000, 100, 1124},
      {0x2000000, 0, 1024},
      {0x2000000, 3ull << 30, 0x2000000},
      {0x2000000, 0xFFFFFC00ull, 0x2000000},  // raw + 1024 wraps to 0 in 32 bits
      {0x8000, 0x7C00, 0x8000},
      {0x8000, 0x7BFF, 0x7FFF},
      {0x20000000, 1ull << 40, 0x20000000},
  };
  for (const Case& c : cases) EXPECT_EQ(FitDictionary(c.requested, c.raw), c.dict) << c.raw;
}

TEST(AddFiles, NothingCollectedWritesNothing) {
  test::TempDir dir;
  ArchiveSession closed;
  EXPECT_EQ(AddFiles(closed, {dir / "nothing*"}, true), 0);
  test::WriteFileText(dir / "f.txt", "data");
  EXPECT_EQ(AddFiles(closed, {dir / "f.txt"}, false), kErrNotOpen);
  EXPECT_EQ(ExtractFiles(closed, {"*"}, "", true), kErrNotOpen);
}

// Files that changed between their collection and their reading: each is
// named with what happened, and the reading commands name every entry whose
// decoded length disagrees with its recorded size.
TEST(AddFiles, SizesThatDisagreeAreReported) {
  test::TempDir dir;
  test::WriteFileText(dir / "same.txt", "12345");
  test::WriteFileText(dir / "shrank.txt", "12");
  test::WriteFileText(dir / "grew.txt", "123456789");
  const std::vector<FileRecord> records = {
      {dir / "same.txt", 5}, {dir / "shrank.txt", 5}, {dir / "grew.txt", 4}, {dir / "vanished.txt", 7}};
  ArchiveSession session;
  ASSERT_EQ(session.Create(dir / "s.nza"), kOk);
  {
    test::FakeReporter fake;
    EXPECT_EQ(AddCollected(session, records, &fake.report), 4);
    EXPECT_EQ(fake.report.warnings, 3u) << fake.Lines();
    // Each warning first ends the progress line it interrupts.
    EXPECT_EQ(fake.Of(test::FakeReporter::Kind::Warning),
              (std::vector<std::string>{
                  "\nWarning: " + dir / "shrank.txt" + " shrank since it was collected (2 of 5 bytes stored)\n",
                  "\nWarning: " + dir / "grew.txt" + " grew since it was collected (its first 4 bytes stored)\n",
                  "\nWarning: " + dir / "vanished.txt" + " vanished since it was collected, stored as an empty file\n"}));
  }
  session.Close();

  ASSERT_EQ(session.Open(dir / "s.nza", false), kOk);
  test::FakeReporter fake;
  EXPECT_EQ(ExtractFiles(session, {"*"}, "", true, &fake.report), 4);
  EXPECT_EQ(fake.report.warnings, 2u) << fake.Lines();
  const std::string shrank = ArchiveSession::StoredName(dir / "shrank.txt");
  const std::string vanished = ArchiveSession::StoredName(dir / "vanished.txt");
  EXPECT_EQ(fake.Of(test::FakeReporter::Kind::Warning),
            (std::vector<std::string>{"Warning: " + shrank + " decoded to 2 bytes, its entry gives 5\n",
                                      "Warning: " + vanished + " decoded to 0 bytes, its entry gives 7\n"}));
  // Every tested file is still named, the short ones too.
  EXPECT_EQ(fake.Of(test::FakeReporter::Kind::Extracted).size(), 4u);
}

// A file rewritten in place, at the same size, while it is read: named as
// changed while it was read (a warning, so status 3), its bytes stored as
// they were read. A file left alone gives no word.
TEST(AddFiles, AFileRewrittenWhileItIsReadIsNamed) {
  test::TempDir dir;
  const std::string path = dir / "moving.bin";
  test::Bytes data(3u << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  test::WriteFileBytes(path, data);
  test::WriteFileText(dir / "still.txt", "left alone");
  // Rewrites the file at its first progress call, after its first megabyte.
  struct Rewriter : Reporter {
    std::string path;
    bool done = false;
    std::vector<std::string> warnings;
    void Warning(const std::string& text) override { warnings.push_back(text); }
    void Progress(const std::string& file, int) override {
      if (done || file.find("moving.bin") == std::string::npos) return;
      done = true;
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      const std::string other(3u << 20, 'z');
      std::fwrite(other.data(), 1, other.size(), f);
      std::fclose(f);
    }
  } rewriter;
  rewriter.path = path;
  DriverReport report;
  report.reporter = &rewriter;
  ArchiveSession session;
  ASSERT_EQ(session.Create(dir / "m.nza"), kOk);
  const std::vector<FileRecord> records = {{dir / "still.txt", 10}, {path, data.size()}};
  ASSERT_EQ(AddCollected(session, records, &report, true), 2);
  session.Close();
  EXPECT_EQ(report.warnings, 1u);
  EXPECT_EQ(rewriter.warnings, (std::vector<std::string>{"\nWarning: " + path + " changed while it was read (its 3145728 "
                                                "bytes are stored as read)\n"}));
}

// A caught signal stops the driver at its next write: the archive goes back
// to its size and header from before the run, and the result says why.
TEST(AddFiles, ACaughtSignalTakesTheAppendBack) {
  test::TempDir dir;
  test::WriteFileText(dir / "first.txt", "the first block");
  test::Bytes big(2u << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  test::WriteFileBytes(dir / "big.bin", big);
  ArchiveSession session;
  ASSERT_EQ(session.Create(dir / "s.nza"), kOk);
  ASSERT_EQ(AddCollected(session, {{dir / "first.txt", 15}}), 1);
  session.Close();
  const test::Bytes before = test::ReadFileBytes(dir / "s.nza");
  struct Interrupter : Reporter {
    std::string said;
    void Message(const std::string& text) override { said += text; }
    void Progress(const std::string&, int) override { platform::NoteInterrupt(2); }
  } interrupter;
  DriverReport report;
  report.reporter = &interrupter;
  ASSERT_EQ(session.Open(dir / "s.nza"), kOk);
  EXPECT_EQ(AddCollected(session, {{dir / "big.bin", big.size()}}, &report, true), kErrInterrupted);
  platform::ClearInterrupt();
  session.Close();
  EXPECT_EQ(test::ReadFileBytes(dir / "s.nza"), before);
  EXPECT_NE(interrupter.said.find("Interrupted: " + dir / "s.nza" + " was taken back to its "), std::string::npos)
      << interrupter.said;
}

}  // namespace
}  // namespace nza
