/*
 * Checks how a session creates, opens and closes an archive, mostly by comparing the file's bytes
 * before and after. Create must leave a bare header, and Open must take a valid header only and
 * copy its buffer size into the settings. Opening for writing needs the archive's lock, opening
 * for reading does not, and a call that is refused must leave the file as it found it.
 */
#include <gtest/gtest.h>

#include "archive/drivers.h"
#include "archive/format/archive_session.h"
#include "common/error_codes.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

using test::Bytes;
using test::TempDir;

TEST(ArchiveSession, CreateWritesTheEmptyArchive) {
  TempDir dir;
  const std::string path = dir / "a.nza";
  // These 39 characters outlast the 26 bytes of a header, so a Create that did not truncate would
  // leave 13 of them behind and fail the comparison below.
  test::WriteFileText(path, "an older, longer file that is truncated");
  {
    ArchiveSession s;
    ASSERT_EQ(s.Create(path), kOk);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.settings.ioBufferSize, kDefaultIoBufferSize);
    EXPECT_EQ(s.Close(), kOk);
    EXPECT_FALSE(s.IsOpen());
  }
  EXPECT_EQ(test::ReadFileBytes(path), test::EmptyArchiveBytes());
  ArchiveSession s;
  EXPECT_EQ(s.Create(dir / "no/such/dir/a.nza"), kErrCreate);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.Create(dir.str()), kErrCreate);  // a directory
}

// While another run holds the archive's lock, a writer gives up after its
// wait with lockRefused set, and the file is untouched: create does not cut
// it first, append does not read on. Readers do not need the lock.
TEST(ArchiveSession, WritersWaitForTheLockAndTouchNothingWithoutIt) {
  TempDir dir;
  const std::string path = dir / "a.nza";
  const Bytes before = test::EmptyArchiveBytes();
  test::WriteFileBytes(path, before);
  const platform::FileHandle held = platform::OpenReadWrite(path);
  ASSERT_TRUE(platform::LockExclusive(held, 0));
  struct Case {
    const char* what;
    int (*run)(ArchiveSession&, const std::string&);
    int expected;
  };
  const Case cases[] = {
      {"create", [](ArchiveSession& s, const std::string& p) { return s.Create(p); }, kErrCreate},
      {"open", [](ArchiveSession& s, const std::string& p) { return s.Open(p); }, kErrOpen},
  };
  for (const Case& c : cases) {
    ArchiveSession s;
    // Has to be set before the run, because Create and Open take the lock themselves; a short wait
    // keeps the two refusals quick.
    s.lockWaitMilliseconds = 100;
    EXPECT_EQ(c.run(s, path), c.expected) << c.what;
    EXPECT_TRUE(s.lockRefused) << c.what;
    EXPECT_FALSE(s.IsOpen()) << c.what;
    EXPECT_EQ(test::ReadFileBytes(path), before) << c.what;
  }
  {
    ArchiveSession reader;
    EXPECT_EQ(reader.Open(path, false), kOk);
    EXPECT_FALSE(reader.lockRefused);
  }
  // The lock ends with the handle that holds it, so the writing Open that was refused above now
  // succeeds.
  platform::CloseFile(held);
  ArchiveSession s;
  EXPECT_EQ(s.Open(path), kOk);
  EXPECT_FALSE(s.lockRefused);
  // An append creates a missing archive only where no file exists yet.
  ArchiveSession fresh;
  // The session s still has this archive open for writing, yet lockRefused stays false: the create
  // fails because the file exists, not because of the lock.
  EXPECT_EQ(fresh.Create(path, true), kErrCreate);
  EXPECT_FALSE(fresh.lockRefused);
  EXPECT_EQ(fresh.Create(dir / "new.nza", true), kOk);
  EXPECT_EQ(test::ReadFileBytes(dir / "new.nza"), before);
}

TEST(ArchiveSession, OpenChecksTheHeaderInOrder) {
  struct Case {
    const char* what;
    Bytes bytes;
    int expected;
  };
  const Bytes good = test::EmptyArchiveBytes();
  // Each change names a header byte; at() refuses one past the header
  // rather than writing outside it.
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    Bytes b = good;
    for (auto [at, value] : changes) b.at(at) = value;
    return b;
  };
  // Bytes 0 to 2 are the magic, byte 3 the format and bytes 23 to 25 the trailer. With several of
  // them wrong the earliest check decides: bad bytes at 0, 3 and 24 together give kErrBadMagic. A
  // file shorter than the 26-byte header, even an empty one, counts as bad magic as well.
  const std::vector<Case> cases = {
      {"valid", good, kOk},
      {"ten bytes", Bytes(good.begin(), good.begin() + 10), kErrBadMagic},
      {"25 bytes", Bytes(good.begin(), good.begin() + 25), kErrBadMagic},
      {"empty", Bytes{}, kErrBadMagic},
      {"wrong magic", with({{2, 'x'}}), kErrBadMagic},
      {"format 9", with({{3, 9}}), kErrBadFormat},
      {"byte 24 is 7", with({{24, 7}}), kErrBadTrailer},
      {"byte 23 is 0", with({{23, 0}}), kErrBadTrailer},
      {"byte 25 is 9", with({{25, 9}}), kErrBadTrailer},
      {"magic before format", with({{0, 'Q'}, {3, 9}, {24, 7}}), kErrBadMagic},
      {"format before trailer", with({{3, 7}, {25, 0}}), kErrBadFormat},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "h.nza";
    test::WriteFileBytes(path, c.bytes);
    ArchiveSession s;
    EXPECT_EQ(s.Open(path), c.expected) << c.what;
    EXPECT_EQ(s.IsOpen(), c.expected == kOk) << c.what;
    // Runs after refused opens too, so Close has to accept a session that is not open. Reading the
    // file only afterwards also catches a change made by Close itself.
    s.Close();
    EXPECT_EQ(test::ReadFileBytes(path), c.bytes) << c.what << ": Open must not change the file";
  }
  ArchiveSession s;
  EXPECT_EQ(s.Open(dir / "missing.nza"), kErrOpen);
  EXPECT_EQ(s.Open(dir.str()), kErrOpen);
  // A failed Open must not leave a new empty file under the missing name.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.nza"));
}

TEST(ArchiveSession, OpenTakesTheArchiveBufferSize) {
  TempDir dir;
  Bytes b = test::EmptyArchiveBytes();
  // Bytes 12 to 14 hold the buffer size, low byte first, so 0x02 in the last of them gives 2 *
  // 65536 = 131072.
  b[12] = 0x00;
  b[13] = 0x00;
  b[14] = 0x02;  // 0x20000
  b[4] = 3;      // three blocks claimed; Open does not walk them
  test::WriteFileBytes(dir / "a.nza", b);
  ArchiveSession s;
  ASSERT_EQ(s.Open(dir / "a.nza"), kOk);
  EXPECT_EQ(s.header.ioBufferSize, 0x20000u);
  EXPECT_EQ(s.settings.ioBufferSize, 0x20000u);
  EXPECT_EQ(s.header.blockCount, 3u);
}

TEST(ArchiveSession, ReadOnlyOpenReadsButNeverWrites) {
  TempDir dir;
  const Bytes empty = test::EmptyArchiveBytes();
  test::WriteFileBytes(dir / "a.nza", empty);
  test::WriteFileText(dir / "f.txt", "data");
  ArchiveSession s;
  ASSERT_EQ(s.Open(dir / "a.nza", false), kOk);
  std::vector<std::string> names;
  EXPECT_EQ(ListFiles(s, {}, &names), 0);
  // The append fails with kErrWrite because the file was opened for reading only; the comparison
  // after Close shows that neither the header nor the length changed.
  EXPECT_EQ(AddFiles(s, {dir / "f.txt"}, false), kErrWrite);
  s.Close();
  EXPECT_EQ(test::ReadFileBytes(dir / "a.nza"), empty);
  EXPECT_EQ(s.Open(dir.str(), false), kErrOpen);
  EXPECT_EQ(s.Open(dir / "missing.nza", false), kErrOpen);
}

TEST(ArchiveSession, ConfigureSetsDictionaryLevelAndFilters) {
  ArchiveSession s;
  s.Configure(0x10000, 4, false);
  EXPECT_EQ(s.requestedDictSize, 0x10000u);
  EXPECT_EQ(s.settings.dictSize, 0x10000u);
  EXPECT_EQ(s.settings.level, 4u);
  // Configure is given no way count; 8 is what the settings hold at level 4.
  EXPECT_EQ(s.settings.hashWays, 8);
  // One sum covers the three filter switches: 0 means none is on, 3 means all are. The second
  // Configure works on the same session, so it must turn them back on.
  EXPECT_EQ(s.settings.useDeltaFilter + s.settings.useTextFilter + s.settings.useExeFilter, 0);
  s.Configure(0x2000000, 2, true);
  EXPECT_EQ(s.settings.useDeltaFilter + s.settings.useTextFilter + s.settings.useExeFilter, 3);
}

}  // namespace
}  // namespace nza
