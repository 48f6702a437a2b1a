// What the drivers tell their reporter: progress while adding, the names of
// extracted and tested files, warnings, and damage with which check failed in
// which block and file. The printed texts are the front end's (the CLI tests
// prove those); here the calls and their reasons are checked.
#include <gtest/gtest.h>

#include "archive/drivers.h"
#include "archive/format/block_walk.h"
#include "archive/write/parallel_add.h"
#include "common/error_codes.h"
#include "tests/archive/fake_reporter.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

using Kind = test::FakeReporter::Kind;

// A generated file of size bytes that compresses, but not to nothing.
test::Bytes Content(size_t size, uint32_t seed) {
  test::Bytes data(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<uint8_t>("abcdefgh \n"[(x >> 16) % 10]);
  }
  return data;
}

TEST(DriverReports, AddingReportsEachFileAndOneEndOfTheProgressLines) {
  test::TempDir dir;
  // 2.5 reads of 1 MB, an empty file, and a name longer than 16 characters
  // (progress shows its last 16).
  test::WriteFileBytes(dir / "big.txt", Content(0x280000, 1));
  test::WriteFileBytes(dir / "empty", {});
  test::WriteFileBytes(dir / "a-rather-long-name.txt", Content(100, 2));
  const std::vector<FileRecord> files = {
      {dir / "big.txt", 0x280000}, {dir / "empty", 0}, {dir / "a-rather-long-name.txt", 100}};
  for (const bool progress : {true, false}) {
    SCOPED_TRACE(progress);
    ArchiveSession session;
    ASSERT_EQ(session.Create(dir / "a.nza"), kOk);
    test::FakeReporter fake;
    ASSERT_EQ(AddCollected(session, files, &fake.report, progress), 3);
    if (!progress) {
      EXPECT_TRUE(fake.Calls().empty());
      continue;
    }
    const auto last16 = [](const std::string& path) { return path.size() <= 16 ? path : path.substr(path.size() - 16); };
    const std::string big = last16(dir / "big.txt");
    const std::string empty = last16(dir / "empty");
    const std::string named = last16(dir / "a-rather-long-name.txt");
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::Progress, big},   {Kind::Progress, big},     {Kind::Progress, big},   {Kind::FileStored, big},
        {Kind::FileStored, empty}, {Kind::Progress, named}, {Kind::FileStored, named}, {Kind::ProgressEnd, ""}};
    ASSERT_EQ(fake.Calls().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(fake.Calls()[i].kind, expected[i].first) << i;
      EXPECT_EQ(fake.Calls()[i].text, expected[i].second) << i;
    }
    // 1 MB and 2 MB of 2.5 MB, then all of it (never 100 before the end).
    EXPECT_EQ(fake.Calls()[0].number, 39);
    EXPECT_EQ(fake.Calls()[1].number, 79);
    EXPECT_EQ(fake.Calls()[2].number, 99);
    EXPECT_EQ(fake.Calls()[5].number, 99);
  }
}

TEST(DriverReports, ExtractingAndTestingNameEachSelectedFileInArchiveOrder) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "in/one.txt", Content(3000, 3));
  test::WriteFileBytes(dir / "in/two.bin", Content(10, 4));
  test::WriteFileBytes(dir / "in/three.txt", {});
  {
    ArchiveSession session;
    ASSERT_EQ(session.Create(dir / "a.nza"), kOk);
    ASSERT_EQ(AddFiles(session, {dir / "in/*"}, false, nullptr, false), 3);
  }
  const std::string one = ArchiveSession::StoredName(dir / "in/one.txt");
  const std::string two = ArchiveSession::StoredName(dir / "in/two.bin");
  const std::string three = ArchiveSession::StoredName(dir / "in/three.txt");
  struct Case {
    const char* what;
    bool test;
    std::string output;
    std::vector<std::string> patterns;
    std::vector<std::string> named;
  };
  const std::vector<Case> cases = {
      // The collection sorts by extension: the .bin file comes first.
      {"test every file", true, "", {"*"}, {two, one, three}},
      {"extract by pattern below a directory", false, dir / "out", {"*.txt"}, {dir / "out/" + one, dir / "out/" + three}},
      {"test one file, twice selected", true, "", {two, "*.bin"}, {two}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveSession session;
    ASSERT_EQ(session.Open(dir / "a.nza", false), kOk);
    for (const unsigned threads : {1u, 3u}) {
      test::FakeReporter fake;
      EXPECT_EQ(ExtractFiles(session, c.patterns, c.output, c.test, &fake.report, threads),
                static_cast<int>(c.named.size()));
      EXPECT_EQ(fake.Of(Kind::Extracted), c.named) << threads;
      EXPECT_EQ(fake.Lines(), "") << threads;
    }
  }
}

TEST(DriverReports, WarningsAreCountedAsTheyAreReported) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", Content(50, 5));
  ArchiveSession session;
  ASSERT_EQ(session.Create(dir / "a.nza"), kOk);
  test::FakeReporter add;
  ASSERT_EQ(AddFiles(session, {dir / "f.txt", dir / "missing*"}, false, &add.report, false), 1);
  EXPECT_EQ(add.report.warnings, 1u);
  ASSERT_EQ(add.Of(Kind::Warning).size(), 1u);
  EXPECT_NE(add.Of(Kind::Warning)[0].find("missing*"), std::string::npos) << add.Lines();

  test::FakeReporter extract;
  EXPECT_EQ(ExtractFiles(session, {"nothing-like-it"}, "", true, &extract.report), 0);
  EXPECT_EQ(extract.report.warnings, 1u);
  EXPECT_EQ(extract.Of(Kind::Warning), std::vector<std::string>{"Warning: nothing-like-it: no file in the archive matches\n"});
}

// One block of three files; the damage goes into its chunk area.
class DamageReports : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(dir / "in/a.txt", Content(20000, 6));
    test::WriteFileBytes(dir / "in/b.txt", Content(20000, 7));
    test::WriteFileBytes(dir / "in/c.txt", Content(20000, 8));
    ArchiveSession session;
    session.Configure(1 << 20, 2, true);
    ASSERT_EQ(session.Create(archive), kOk);
    ASSERT_EQ(AddFiles(session, {dir / "in/*"}, false, nullptr, false), 3);
    session.Close();
    ASSERT_EQ(session.Open(archive, false), kOk);
    BlockInfo block;
    ASSERT_EQ(ReadBlock(session.io, kArchiveHeaderSize, session.io.Seek(0, platform::SeekFrom::End), &block, UINT64_MAX), kOk);
    entriesEnd = static_cast<size_t>(block.entriesEnd);
    intact = test::ReadFileBytes(archive);
  }

  // Tests the damaged bytes; the result and what was reported.
  int Test(const test::Bytes& bytes, test::FakeReporter* fake) {
    test::WriteFileBytes(archive, bytes);
    ArchiveSession session;
    if (session.Open(archive, false) != kOk) return kErrOpen;
    return ExtractFiles(session, {"*"}, "", true, &fake->report);
  }

  test::TempDir dir;
  const std::string archive = dir / "a.nza";
  size_t entriesEnd = 0;
  test::Bytes intact;
};

TEST_F(DamageReports, NameTheCheckTheBlockAndTheFile) {
  const std::string first = ArchiveSession::StoredName(dir / "in/a.txt");
  struct Case {
    const char* what;
    test::Bytes bytes;
    const char* check;
    bool detail;  // the decoder names its own check too
    std::string file;
  };
  std::vector<Case> cases;
  {
    test::Bytes b = intact;
    b[entriesEnd] = 0x01;  // no chunk flag has low bits
    cases.push_back({"a chunk flag", b, "a chunk's flag byte is not one the format has", false, first});
  }
  {
    test::Bytes b(intact.begin(), intact.begin() + static_cast<long>(entriesEnd) - 3);
    cases.push_back({"cut inside the entries", b, nullptr, false, ""});
  }
  {
    // The first byte of the compressed data that makes it fail to decode.
    bool found = false;
    for (size_t at = entriesEnd + 5; at < intact.size() && !found; ++at) {
      test::Bytes b = intact;
      b[at] ^= 0xFF;
      test::FakeReporter probe;
      if (Test(b, &probe) != kErrDamaged || probe.Damages().size() != 1 ||
          probe.Damages()[0].check != "the compressed data does not decode") {
        continue;
      }
      found = true;
      cases.push_back({"compressed data", b, "the compressed data does not decode", true, ""});
    }
    ASSERT_TRUE(found);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeReporter fake;
    EXPECT_EQ(Test(c.bytes, &fake), kErrDamaged);
    const std::vector<DamageNote> notes = fake.Damages();
    ASSERT_EQ(notes.size(), 1u) << fake.Lines();
    const DamageNote& note = notes[0];
    EXPECT_EQ(note.block, 1u);
    EXPECT_EQ(note.blockCount, 1u);
    EXPECT_EQ(note.offset, kArchiveHeaderSize);
    if (c.check) {
      EXPECT_EQ(note.check, c.check);
    }
    EXPECT_FALSE(note.check.empty());
    EXPECT_EQ(!note.detail.empty(), c.detail) << note.detail;
    if (!c.file.empty()) {
      EXPECT_EQ(note.file, c.file);
    }
    // The line names the same check, block and file.
    const std::string line = fake.Of(Kind::Damage)[0];
    EXPECT_EQ(line.rfind("Error: block 1 of 1 (at offset 26) is damaged: " + note.check, 0), 0u) << line;
    if (!note.file.empty()) {
      EXPECT_NE(line.find(", in " + note.file), std::string::npos) << line;
    }
  }
}

TEST_F(DamageReports, ListingNamesTheBlockWithoutAFile) {
  test::WriteFileBytes(archive, test::Bytes(intact.begin(), intact.begin() + static_cast<long>(entriesEnd) - 3));
  ArchiveSession session;
  ASSERT_EQ(session.Open(archive, false), kOk);
  std::vector<std::string> names;
  test::FakeReporter fake;
  EXPECT_EQ(ListFiles(session, {}, &names, &fake.report), kErrDamaged);
  ASSERT_EQ(fake.Damages().size(), 1u) << fake.Lines();
  EXPECT_EQ(fake.Damages()[0].block, 1u);
  EXPECT_TRUE(fake.Damages()[0].file.empty());
  EXPECT_NE(fake.Lines().find(fake.Damages()[0].check), std::string::npos) << fake.Lines();
}

// An append that finds the archive damaged refuses with kErrDamaged; where no
// line has ever named why, the reason still reaches the reporter, with an
// empty text (so nothing more is printed).
TEST(DriverReports, RefusedAppendsGiveTheirReason) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", Content(5000, 9));
  {
    ArchiveSession session;
    ASSERT_EQ(session.Create(dir / "a.nza"), kOk);
    ASSERT_EQ(AddFiles(session, {dir / "f.txt"}, false, nullptr, false), 1);
  }
  const test::Bytes intact = test::ReadFileBytes(dir / "a.nza");
  struct Case {
    const char* what;
    size_t keep;          // bytes of the archive kept
    bool zeroBuffer;      // the header's stream-buffer size read as 0
    const char* check;
    uint32_t block;
  };
  const std::vector<Case> cases = {
      {"the counted block is cut short", intact.size() - 10, false,
       "the block runs past the end of the file (the archive is cut short)", 1},
      {"the block header is cut", 30, false, "the file ends inside the block header", 1},
      {"no stream buffer", intact.size(), true, "the archive header gives a stream buffer of 0 bytes", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir / "a.nza", test::Bytes(intact.begin(), intact.begin() + static_cast<long>(c.keep)));
    ArchiveSession session;
    ASSERT_EQ(session.Open(dir / "a.nza"), kOk);
    if (c.zeroBuffer) session.header.ioBufferSize = 0;
    test::FakeReporter fake;
    EXPECT_EQ(AddFiles(session, {dir / "f.txt"}, false, &fake.report, false), kErrDamaged);
    ASSERT_EQ(fake.Damages().size(), 1u);
    EXPECT_EQ(fake.Damages()[0].check, c.check);
    EXPECT_EQ(fake.Damages()[0].block, c.block);
    EXPECT_EQ(fake.Of(Kind::Damage), std::vector<std::string>{""});
    session.Close();
    EXPECT_EQ(test::ReadFileBytes(dir / "a.nza").size(), c.keep) << "the archive is left as it was";
  }
}

// The parallel compressor runs the one-thread driver per group on workers
// and replays what each reported: the caller sees what one run over all the
// files reports, in the same order, with a single end of the progress lines.
TEST(DriverReports, ParallelAddReportsAsOneRunDoes) {
  test::TempDir dir;
  std::vector<FileRecord> files;
  for (int i = 0; i < 8; ++i) {
    const std::string path = dir / ("in/f" + std::to_string(i) + ".k" + std::to_string(i));
    const size_t size = i == 3 ? 0 : 40000 + 13000 * static_cast<size_t>(i);
    test::WriteFileBytes(path, Content(size, 10 + static_cast<uint32_t>(i)));
    files.push_back({path, size});
  }
  files.push_back({dir / "in/gone.k9", 30});  // vanished: a warning inside a group
  GroupingRule rule;
  rule.minGroupBytes = 16384;
  rule.perFileWeight = 0;

  test::FakeReporter one;
  {
    ArchiveSession session;
    ASSERT_EQ(session.Create(dir / "one.nza"), kOk);
    ASSERT_EQ(AddCollected(session, files, &one.report), 9);
  }
  test::FakeReporter many;
  ParallelReport parallel;
  {
    ArchiveSession session;
    ASSERT_EQ(session.Create(dir / "many.nza"), kOk);
    ASSERT_EQ(AddCollectedParallel(session, files, &many.report, true, 4, &parallel, rule), 9);
  }
  ASSERT_GT(parallel.blocks, 2u);
  ASSERT_EQ(many.Calls().size(), one.Calls().size());
  for (size_t i = 0; i < one.Calls().size(); ++i) {
    EXPECT_EQ(many.Calls()[i].kind, one.Calls()[i].kind) << i;
    EXPECT_EQ(many.Calls()[i].text, one.Calls()[i].text) << i;
    EXPECT_EQ(many.Calls()[i].number, one.Calls()[i].number) << i;
  }
  EXPECT_EQ(many.Of(Kind::ProgressEnd).size(), 1u);
  EXPECT_EQ(many.report.warnings, 1u);
}

}  // namespace
}  // namespace nza
