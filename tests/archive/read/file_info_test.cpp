// Archives written with -i: what comes back from them, what a reader that
// ignores the extension still gets, and how damage is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/drivers.h"
#include "archive/format/block_walk.h"
#include "archive/format/file_info.h"
#include "archive/read/file_info_list.h"
#include "common/error_codes.h"
#include "platform/file_info.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nza {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Gives the same bytes for the same seed. The byte at every seventh position comes from the
// generator's top bits; the others are letters that change every 13 positions, so the data has
// long regular stretches broken by noise.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>((i % 7 == 0) ? (x >> 24) : 'a' + (i / 13) % 26);
  }
  return b;
}

// Packs the named arguments (relative to dir) into a new archive.
int Pack(const std::string& archive, const fs::path& dir, const std::vector<std::string>& names, bool keepInfo,
         bool append = false, uint8_t level = 1) {
  // The archive is opened before the current directory changes, and the names are looked up after
  // it. An open error comes back as its negative code, otherwise the result is what AddFiles
  // returns, so callers test for a value above 0.
  ArchiveSession session;
  session.Configure(1 << 20, level, true);
  session.keepFileInfo = keepInfo;
  const int opened = append ? session.Open(archive) : session.Create(archive);
  if (opened < 0) return opened;
  test::ScopedCurrentDir cd(dir);
  return AddFiles(session, names, true);
}

// The result is negative when the run failed as a whole, otherwise the number of entries
// extracted. Damaged files are left out of that number and show up in the report.
struct Unpacked {
  int result = 0;
  DriverReport report;
};

// Each call opens a session of its own, so runs in test mode, with other thread counts or after a
// change to the archive start from what is on disk.
Unpacked Unpack(const std::string& archive, const std::string& out, bool testMode = false, unsigned threads = 1) {
  ArchiveSession session;
  session.Open(archive, false);
  Unpacked u;
  u.result = ExtractFiles(session, {"*"}, out, testMode, &u.report, threads);
  return u;
}

// A reader that knows nothing of the extension: every entry's bytes, decoded
// straight from the block, whatever its reserved word and fillers say.
std::map<std::string, Bytes> DecodeIgnoringExtension(const std::string& archive) {
  // Follows the blocks by their end offsets and decodes entry by entry. On the first block or
  // chunk that cannot be read it returns what it has so far, so callers must also check that the
  // expected names are there.
  std::map<std::string, Bytes> files;
  ArchiveSession session;
  if (session.Open(archive, false) < 0) return files;
  const int64_t size = session.io.Seek(0, platform::SeekFrom::End);
  int64_t pos = kArchiveHeaderSize;
  std::vector<uint8_t> buffer(0x100000);
  for (uint32_t b = 0; b < session.header.blockCount; ++b) {
    BlockInfo block;
    if (ReadBlock(session.io, pos, size, &block, UINT64_MAX) != kOk) break;
    // The coded data begins right after the entry table, so the reader is placed there before
    // Init. The dictionary size belongs to the block and the buffer size to the archive, which is
    // why the settings are filled in again for each block.
    session.io.Reset(block.entriesEnd);
    session.settings.io = &session.io;
    session.settings.dictSize = block.header.dictSize;
    session.settings.ioBufferSize = session.header.ioBufferSize;
    if (session.engine.Init(CodecMode::Decompress, session.settings) < 0) break;
    for (const BlockEntry& entry : block.entries) {
      // Creates the map entry before any chunk is read, so an empty file still appears with no
      // bytes. A name that occurs twice in the archive would have the data of both entries joined.
      Bytes& data = files[entry.name];
      for (;;) {
        uint32_t n = 0;
        if (session.engine.Decompress(buffer.data(), static_cast<uint32_t>(buffer.size()), &n) < 0) return files;
        // A chunk of size 0 ends the file; it is not an error.
        if (n == 0) break;
        data.insert(data.end(), buffer.begin(), buffer.begin() + n);
      }
      // The mark lies between one file's chunks and the next file's, so it has to be read even
      // though its value is not used here.
      session.engine.ReadFileMark();
    }
    session.engine.Release();
    // A block without entries decodes nothing above and is simply stepped over.
    pos = block.end;
  }
  return files;
}

// The stored names mapped to the offset of their block's first chunk, and
// the offset of the first block's entry table.
int64_t FirstChunk(const std::string& archive) {
  // Gives -1 if the first block cannot be read. The offset also serves to reach backwards into the
  // table, as the last entry's filler ends just before it.
  ArchiveSession session;
  session.Open(archive, false);
  BlockInfo block;
  const int64_t size = session.io.Seek(0, platform::SeekFrom::End);
  return ReadBlock(session.io, kArchiveHeaderSize, size, &block, UINT64_MAX) == kOk ? block.entriesEnd : -1;
}

// Works by exclusive or, so a second flip of the same bit would restore the file. A failed
// ASSERT_LT leaves only this helper: the test goes on with the file unaltered.
void FlipBit(const std::string& path, int64_t offset, int bit) {
  Bytes b = test::ReadFileBytes(path);
  ASSERT_LT(offset, static_cast<int64_t>(b.size()));
  b[static_cast<size_t>(offset)] ^= static_cast<uint8_t>(1 << bit);
  test::WriteFileBytes(path, b);
}

// The row with kMaxStoredTime + 1 is the one that tells clamping from wrapping: its low 40 bits
// are all zero, so a wrapped value would read back as 0. UINT64_MAX would give the same result
// either way.
TEST(FileInfoExtension, FillerKeepsModeAndFortyBitTime) {
  const struct {
    uint16_t mode;
    uint64_t mtime, stored;
  } cases[] = {
      {0x81A4, 0, 0},
      {0xA1FF, 1700000000, 1700000000},
      {0x41ED, kMaxStoredTime, kMaxStoredTime},
      {0x8124, kMaxStoredTime + 1, kMaxStoredTime},  // later times are clamped, never wrapped
      {0x8000, UINT64_MAX, kMaxStoredTime},
  };
  for (const auto& c : cases) {
    FileInfo in;
    in.mode = c.mode;
    in.mtime = c.mtime;
    uint8_t filler[kFillerSize] = {};
    StoreFileInfo(in, filler);
    const FileInfo out = LoadFileInfo(filler);
    EXPECT_EQ(out.mode, c.mode);
    EXPECT_EQ(out.mtime, c.stored) << c.mtime;
  }
}

// The CRC is set in every row, yet the line without info shows a dash for it, as it does for mode
// and time. The dates test the calendar: 2000 has a 29 February, 2100 has none, and 2^40 - 1
// seconds reach the year 36812, which needs a fifth digit.
TEST(FileInfoExtension, DetailedListingLines) {
  const struct {
    bool hasInfo;
    uint16_t mode;
    uint64_t mtime;
    const char* line;
  } cases[] = {
      {false, 0, 0, "-                     5 -                   -        a/b"},
      {true, 0x81A4, 0, "-rw-r--r--            5 1970-01-01 00:00:00 0000abcd a/b"},
      {true, 0x8124, 951782400 + 86399, "-r--r--r--            5 2000-02-29 23:59:59 0000abcd a/b"},
      {true, 0x41ED, 4107542400, "drwxr-xr-x            5 2100-03-01 00:00:00 0000abcd a/b"},
      {true, 0xA1FF, 1, "lrwxrwxrwx            5 1970-01-01 00:00:01 0000abcd a/b (link)"},
      {true, 0x8FE4, 0, "-rwsr-Sr-T            5 1970-01-01 00:00:00 0000abcd a/b"},
      {true, 0x81A4, kMaxStoredTime, "-rw-r--r--            5 36812-02-20 00:36:15 0000abcd a/b"},
  };
  for (const auto& c : cases) {
    ListedEntry e;
    e.name = "a/b";
    e.size = 5;
    e.hasInfo = c.hasInfo;
    e.info.mode = c.mode;
    e.info.mtime = c.mtime;
    e.crc = 0xABCD;
    EXPECT_EQ(FormatListedEntry(e), c.line);
  }
  // With the run's file-information block: owner, nanoseconds, link target
  // and hard link.
  ListedEntry e;
  e.name = "a/b";
  e.size = 5;
  // hasExtra brings in the owner column and the nine digits of nanoseconds. The user name is
  // empty, so the number 1000 stands in its place, while the group shows its name.
  e.hasInfo = e.hasExtra = true;
  e.info.mode = 0x81A4;
  e.info.mtime = 1;
  e.info.mtimeNs = 5;
  e.info.hasOwner = true;
  e.info.uid = 1000;
  e.info.gid = 100;
  e.info.group = "users";
  e.info.hardLinkOf = "a/a";
  e.crc = 0xABCD;
  EXPECT_EQ(FormatListedEntry(e),
            "-rw-r--r-- 1000/users                   5 1970-01-01 00:00:01.000000005 0000abcd a/b (hard link to a/a)");
  // The same entry turned into a link: without hasOwner the owner column is a dash, and the target
  // follows the name.
  e.info.mode = 0xA1FF;
  e.info.hardLinkOf.clear();
  e.info.hasOwner = false;
  e.target = "../x";
  EXPECT_EQ(FormatListedEntry(e),
            "lrwxrwxrwx -                            5 1970-01-01 00:00:01.000000005 0000abcd a/b (link) -> ../x");
}

// A tree as a home directory holds it, archived with -i and extracted.
class HomeTree : public ::testing::Test {
 protected:
  // Runs anew for each test, so a test may change the tree, as the one that adds a hard link does.
  // Times come before modes because SetTime also sets permissions: home/private would end up with
  // 0755 if the two calls were swapped.
  void SetUp() override {
    src = dir.path() / "src";
    test::WriteFileBytes((src / "home/docs/big.txt").generic_string(), Pattern(300000, 1));
    test::WriteFileText((src / "home/docs/note.txt").generic_string(), "note\n");
    test::WriteFileText((src / "home/docs/ro.txt").generic_string(), "read only\n");
    test::WriteFileText((src / "home/bin/run.sh").generic_string(), "#!/bin/sh\necho hi\n");
    test::WriteFileText((src / "home/empty.txt").generic_string(), "");
    fs::create_directories(src / "home/empty/inner");
    fs::create_directories(src / "home/private");
    SetTime("home/docs/note.txt", 1000000000);
    SetTime("home/empty/inner", 1200000000);
    SetTime("home/private", 1300000000);
    Chmod("home/bin/run.sh", 0755);
    Chmod("home/docs/note.txt", 0644);
    Chmod("home/private", 0700);
#ifndef _WIN32
    // One link to a file, one to a directory and one to nothing: following them gives three
    // different outcomes, while storing the link text treats them alike.
    fs::create_symlink("../docs/note.txt", src / "home/bin/note-link");
    fs::create_symlink("docs", src / "home/docs-link");
    fs::create_symlink("/nonexistent/nza-test-target", src / "home/dangling");
#endif
    // Last, as a read-only file refuses new times on some systems.
    SetTime("home/docs/ro.txt", 1100000000);
    // Must also come last because SetTime passes 0644, which would undo the read-only mode.
    Chmod("home/docs/ro.txt", 0444);
  }

  void Chmod(const std::string& rel, unsigned mode) {
    // Replaces the whole set of permission bits, so bits left by the umask or an earlier call do
    // not remain.
    fs::permissions(src / rel, static_cast<fs::perms>(mode), fs::perm_options::replace);
  }
  void SetTime(const std::string& rel, int64_t seconds) {
    ASSERT_TRUE(platform::SetEntryInfo((src / rel).generic_string(), 0644, seconds, false));
    // The 0644 passed above has no search permission, without which a directory could not be
    // entered, so directories get 0755 back.
    if (fs::is_directory(src / rel)) Chmod(rel, 0755);
  }
  // A failure is recorded but does not stop the test; the comparisons that follow then work on a
  // status that was not filled in.
  platform::EntryStatus Status(const fs::path& p) {
    platform::EntryStatus s;
    EXPECT_TRUE(platform::GetEntryStatus(p.generic_string(), &s)) << p;
    return s;
  }

  test::TempDir dir;
  fs::path src;
};

TEST_F(HomeTree, ExtractRestoresModesTimesLinksAndEmptyDirectories) {
  const std::string archive = dir / "home.nza";
  ASSERT_GT(Pack(archive, src, {"home"}, true), 0);
  const std::string out = dir / "out";
  const Unpacked u = Unpack(archive, out);
  EXPECT_GT(u.result, 0);
  EXPECT_EQ(u.report.warnings, 0u);
  EXPECT_EQ(u.report.damaged, 0u);

  for (const char* rel : {"home/docs/big.txt", "home/docs/note.txt", "home/docs/ro.txt", "home/bin/run.sh"}) {
    EXPECT_EQ(test::ReadFileBytes((fs::path(out) / rel).generic_string()),
              test::ReadFileBytes((src / rel).generic_string()))
        << rel;
  }
  // Entries with a time of 0 were given none by SetUp and are compared with the source alone. The
  // fixed times guard against a source whose own time was never set, where two wrong values could
  // agree.
  const struct {
    const char* rel;
    platform::EntryKind kind;
    int64_t mtime;  // 0: not checked
  } expected[] = {
      {"home/docs/note.txt", platform::EntryKind::File, 1000000000},
      {"home/docs/ro.txt", platform::EntryKind::File, 1100000000},
      {"home/empty/inner", platform::EntryKind::Directory, 1200000000},
      {"home/private", platform::EntryKind::Directory, 1300000000},
      {"home/bin/run.sh", platform::EntryKind::File, 0},
      {"home/empty.txt", platform::EntryKind::File, 0},
  };
  for (const auto& e : expected) {
    const platform::EntryStatus want = Status(src / e.rel);
    const platform::EntryStatus got = Status(fs::path(out) / e.rel);
    EXPECT_EQ(got.kind, e.kind) << e.rel;
    EXPECT_EQ(got.permissions, want.permissions) << e.rel;
    EXPECT_EQ(got.mtime, want.mtime) << e.rel;
    if (e.mtime) {
      EXPECT_EQ(got.mtime, e.mtime) << e.rel;
    }
  }
#ifndef _WIN32
  for (const char* rel : {"home/bin/note-link", "home/docs-link", "home/dangling"}) {
    const fs::path got = fs::path(out) / rel;
    EXPECT_TRUE(fs::is_symlink(got)) << rel;
    // Compares the link text and not what it leads to, so the dangling link can be checked as
    // well.
    EXPECT_EQ(fs::read_symlink(got), fs::read_symlink(src / rel)) << rel;
  }
  // The modes as plain numbers, in case the source itself did not take them.
  EXPECT_EQ(Status(fs::path(out) / "home/bin/run.sh").permissions, 0755u);
  EXPECT_EQ(Status(fs::path(out) / "home/docs/ro.txt").permissions, 0444u);
  EXPECT_EQ(Status(fs::path(out) / "home/private").permissions, 0700u);
#else
  // Elsewhere the modes are compared in full; here only the owner's write bit is looked at, which
  // must be gone from the read-only file.
  EXPECT_FALSE((fs::status(fs::path(out) / "home/docs/ro.txt").permissions() & fs::perms::owner_write) !=
               fs::perms::none);
#endif
}

TEST_F(HomeTree, ReaderIgnoringTheExtensionGetsEveryRegularFile) {
  const std::string archive = dir / "home.nza";
  // Two names of one file: each holds the bytes in full.
  fs::create_hard_link(src / "home/docs/note.txt", src / "home/docs/note-again.txt");
  ASSERT_GT(Pack(archive, src, {"home"}, true), 0);
  {
    // The data block and its block of file information, which has no entry.
    ArchiveSession session;
    ASSERT_EQ(session.Open(archive, false), kOk);
    // The second block holds no entry, so the decoding below gets no name from it.
    EXPECT_EQ(session.header.blockCount, 2u);
  }
  const std::map<std::string, Bytes> files = DecodeIgnoringExtension(archive);
  size_t regular = 0;
  for (const auto& [name, data] : files) {
    const fs::path original = src / name;
    // Links must be sorted out first: is_directory follows them, so home/docs-link would otherwise
    // count as a directory and its stored target text as a fault.
    if (fs::is_symlink(original)) {
      const std::string target = fs::read_symlink(original).generic_string();
      EXPECT_EQ(data, Bytes(target.begin(), target.end())) << name;
    } else if (fs::is_directory(original)) {
      // Only a directory with nothing in it has an entry of its own; the others come into being
      // through the names below them.
      EXPECT_TRUE(data.empty()) << name;
      EXPECT_TRUE(fs::is_empty(original)) << name;
    } else {
      ++regular;
      EXPECT_EQ(data, test::ReadFileBytes(original.generic_string())) << name;
    }
  }
  // big.txt, note.txt, its second name, ro.txt, run.sh and empty.txt. The count is needed because
  // the loop sees only names that were decoded and would pass over a missing one.
  EXPECT_EQ(regular, 6u);
}

TEST_F(HomeTree, WithoutTheOptionLinksAreFollowedAndNothingIsKept) {
  const std::string plain = dir / "plain.nza";
  ASSERT_GT(Pack(plain, src, {"home"}, false), 0);
  const std::string out = dir / "out";
  EXPECT_GT(Unpack(plain, out).result, 0);
  EXPECT_FALSE(fs::exists(fs::path(out) / "home/empty/inner"));
#ifndef _WIN32
  EXPECT_FALSE(fs::is_symlink(fs::path(out) / "home/bin/note-link"));
  // The link's place is taken by a regular file with the bytes of note.txt.
  EXPECT_EQ(test::ReadFileText(out + "/home/bin/note-link"), "note\n");
#endif
  ArchiveSession session;
  session.Open(plain, false);
  BlockInfo block;
  ASSERT_EQ(ReadBlock(session.io, kArchiveHeaderSize, session.io.Seek(0, platform::SeekFrom::End), &block, UINT64_MAX), kOk);
  // A zero reserved word is what marks a plain block.
  EXPECT_EQ(block.header.reserved, 0u);
}

// Plain and extended blocks in one archive: each is read as what it is, and
// the archive header's totals cover both.
TEST_F(HomeTree, PlainAndExtendedBlocksMix) {
  const std::string archive = dir / "mixed.nza";
  ASSERT_GT(Pack(archive, src, {"home/docs"}, false), 0);
  ASSERT_GT(Pack(archive, src, {"home/bin/run.sh", "home/empty"}, true, true), 0);
  const std::string out = dir / "out";
  const Unpacked u = Unpack(archive, out);
  // Three files from home/docs in the plain block, then run.sh and the empty directory
  // home/empty/inner in the extended one.
  EXPECT_EQ(u.result, 5);
  EXPECT_EQ(u.report.warnings, 0u);
  EXPECT_EQ(u.report.damaged, 0u);
  EXPECT_EQ(test::ReadFileText(out + "/home/docs/ro.txt"), "read only\n");
  EXPECT_NE(Status(fs::path(out) / "home/docs/note.txt").mtime, 1000000000);  // plain block: no time kept
  EXPECT_EQ(Status(fs::path(out) / "home/empty/inner").mtime, 1200000000);
  EXPECT_EQ(Status(fs::path(out) / "home/bin/run.sh").mtime, Status(src / "home/bin/run.sh").mtime);
}

// Damage to an -i archive: every case is reported, the run goes on, and no
// damaged file is left under its own name.
TEST_F(HomeTree, DamageIsNamedAndDamagedFilesDoNotLookIntact) {
  const std::string archive = dir / "home.nza";
  ASSERT_GT(Pack(archive, src, {"home"}, true), 0);
  const Bytes original = test::ReadFileBytes(archive);
  const int64_t chunks = FirstChunk(archive);
  ASSERT_GT(chunks, 0);
  const int64_t size = static_cast<int64_t>(original.size());
  // The offsets walk through the archive from front to back. The flip in the name turns the m of
  // home into an l, and chunks - 3 falls into the seven filler bytes of the last entry. For the
  // file count, damaged is 0, so the first check below holds in any case and the second one
  // demands the warning.
  const struct {
    const char* what;
    int64_t offset;
    int bit;
    uint32_t damaged;  // at least; 0: a warning is enough (the files are intact)
  } cases[] = {
      {"archive header file count", 8, 0, 0},
      {"block header dictionary size", kArchiveHeaderSize + 21, 3, 1},
      {"block header check bits", kArchiveHeaderSize + 26, 5, 1},
      {"first entry's size", kArchiveHeaderSize + kBlockHeaderSize + 2, 1, 1},
      {"a name byte", kArchiveHeaderSize + kBlockHeaderSize + kFileEntrySize + 3, 0, 1},
      {"a filler byte", chunks - 3, 6, 1},
      {"middle of the chunk data", chunks + (size - chunks) / 2, 2, 1},
      {"near the end of the chunk data", size - 40, 4, 1},
  };
  int index = 0;
  for (const auto& c : cases) {
    ++index;
    for (const bool testMode : {true, false}) {
      // Each run starts from the untouched bytes, so flips do not add up and the two modes see the
      // same damage.
      test::WriteFileBytes(archive, original);
      FlipBit(archive, c.offset, c.bit);
      // A fresh directory each time: restored read-only files stay where they are.
      const std::string out = dir / ("out" + std::to_string(index) + (testMode ? "t" : "x"));
      const Unpacked u = Unpack(archive, out, testMode);
      // Refusing the archive with a negative result is as good as naming the damaged files;
      // finishing without a word is not.
      EXPECT_TRUE(u.result < 0 || u.report.damaged >= c.damaged) << c.what << (testMode ? " (t)" : " (x)");
      EXPECT_TRUE(u.result < 0 || u.report.damaged + u.report.warnings > 0) << c.what << (testMode ? " (t)" : " (x)");
      if (testMode || !fs::exists(out)) continue;
      // Whatever still carries its own name is intact.
      for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
        // is_regular_file follows links, so a link to a file has to be excluded separately.
        if (!it->is_regular_file() || it->is_symlink()) continue;
        const std::string rel = fs::relative(it->path(), out).generic_string();
        // The suffix has 8 characters; such files are allowed to differ from their source.
        if (rel.size() > 8 && rel.substr(rel.size() - 8) == ".damaged") continue;
        EXPECT_EQ(test::ReadFileBytes(it->path().generic_string()), test::ReadFileBytes((src / rel).generic_string()))
            << c.what << ": " << rel;
      }
    }
  }
}

// Incompressible bytes are stored as they are, so a flipped bit there
// decodes without complaint: only the CRC sees it. The file is renamed, the
// others of the block come back intact, and the run reports the damage.
TEST(FileInfoExtension, CrcMismatchKeepsTheBytesUnderADamagedName) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  Bytes noise(200000);
  uint32_t x = 7;
  // Takes the top byte of each generator step, whose low bits repeat after a short cycle and would
  // give the encoder something to compress.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  test::WriteFileBytes((src / "a.bin").generic_string(), noise);
  test::WriteFileText((src / "z.txt").generic_string(), "after the noise\n");
  const std::string archive = dir / "n.nza";
  ASSERT_GT(Pack(archive, src, {"a.bin", "z.txt"}, true), 0);
  const int64_t chunks = FirstChunk(archive);
  // Halfway into the 200000 bytes of a.bin, well clear of z.txt behind it.
  FlipBit(archive, chunks + 100000, 3);
  // Two more blocks, so that decoding ahead on threads has blocks to take.
  ASSERT_GT(Pack(archive, src, {"z.txt"}, false, true), 0);
  ASSERT_GT(Pack(archive, src, {"z.txt"}, true, true), 0);

  for (const unsigned threads : {1u, 4u}) {
    const Unpacked tested = Unpack(archive, "", true, threads);
    EXPECT_EQ(tested.report.damaged, 1u) << threads;
  }
  const std::string out = dir / "out";
  const Unpacked u = Unpack(archive, out, false, 4);
  // The four entries are a.bin and three copies of z.txt; only the copies count.
  EXPECT_EQ(u.result, 3) << "the damaged file is not counted as extracted";
  EXPECT_EQ(u.report.damaged, 1u);
  EXPECT_EQ(u.report.unwritten, 1u);
  EXPECT_FALSE(fs::exists(out + "/a.bin"));
  const Bytes kept = test::ReadFileBytes(out + "/a.bin.damaged");
  ASSERT_EQ(kept.size(), noise.size());
  size_t differing = 0;
  for (size_t i = 0; i < kept.size(); ++i) differing += kept[i] != noise[i];
  // Exactly one byte, since the block holds the noise unchanged and one bit of it was flipped.
  EXPECT_EQ(differing, 1u);
  EXPECT_EQ(test::ReadFileText(out + "/z.txt"), "after the noise\n");
}

#ifndef _WIN32
// The ".damaged" name takes the place of nothing but a regular file: a FIFO
// there stays (and is never opened), and the damaged bytes are removed. The
// old file at the damaged file's own name keeps its bytes.
TEST(FileInfoExtension, ADamagedNameNeverReplacesAFifo) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  Bytes noise(200000);
  uint32_t x = 11;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  test::WriteFileBytes((src / "a.bin").generic_string(), noise);
  const std::string archive = dir / "n.nza";
  ASSERT_GT(Pack(archive, src, {"a.bin"}, true), 0);
  FlipBit(archive, FirstChunk(archive) + 100000, 5);
  for (const unsigned threads : {1u, 4u}) {
    const std::string out = dir / ("out" + std::to_string(threads));
    fs::create_directories(out);
    // Opening a FIFO for writing normally waits for a reader, so an extraction that opened this
    // one would hang the test.
    ASSERT_EQ(::mkfifo((out + "/a.bin.damaged").c_str(), 0600), 0);
    test::WriteFileText(out + "/a.bin", "the old a");
    const Unpacked u = Unpack(archive, out, false, threads);
    EXPECT_EQ(u.report.damaged, 1u);
    // The archive holds a.bin alone, so nothing is left to count as extracted.
    EXPECT_EQ(u.result, 0);
    EXPECT_TRUE(fs::is_fifo(out + "/a.bin.damaged"));
    EXPECT_EQ(test::ReadFileText(out + "/a.bin"), "the old a");
    for (const auto& e : fs::directory_iterator(out)) {
      // rfind from position 0 yields 0 only if the name starts with the prefix, so no temporary
      // file of the run may stay behind.
      EXPECT_NE(e.path().filename().string().rfind(".nza32-", 0), 0u) << e.path();
    }
  }
}
#endif

TEST_F(HomeTree, UnknownFeatureBitsReadAsAPlainBlockWithAWarning) {
  const std::string archive = dir / "home.nza";
  ASSERT_GT(Pack(archive, src, {"home"}, true), 0);
  // This byte belongs to the same reserved word as the check bits at offset 26, where a flip
  // counts as damage. An unknown bit here costs only the extra information: names and contents
  // still come out.
  FlipBit(archive, kArchiveHeaderSize + 24, 6);
  const Unpacked u = Unpack(archive, dir / "out");
  EXPECT_GT(u.result, 0);
  EXPECT_EQ(u.report.damaged, 0u);
  EXPECT_EQ(u.report.warnings, 1u);
  EXPECT_EQ(test::ReadFileText(dir / "out/home/docs/note.txt"), "note\n");
}

#ifndef _WIN32
// A link stored by one entry is never followed by a later entry of the same
// run, whether that entry writes a file below it or is a link below it.
TEST(FileInfoExtension, LaterEntriesNeverWriteThroughAStoredLink) {
  test::TempDir dir;
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  const fs::path first = dir.path() / "first";
  const fs::path second = dir.path() / "second";
  fs::create_directories(first);
  // The first block stores a and d as links to outside. The second has real directories of the
  // same names, with a file below a and a link below d, so both kinds of entry get a chance to go
  // through a link.
  fs::create_symlink(outside, first / "a");
  fs::create_symlink(outside, first / "d");
  test::WriteFileText((second / "a/x.txt").generic_string(), "into a\n");
  fs::create_directories(second / "d");
  fs::create_symlink("/tmp", second / "d/evil");
  const std::string archive = dir / "links.nza";
  ASSERT_GT(Pack(archive, first, {"a", "d"}, true), 0);
  ASSERT_GT(Pack(archive, second, {"a", "d"}, true, true), 0);

  const std::string out = dir / "out";
  const Unpacked u = Unpack(archive, out);
  EXPECT_GT(u.result, 0);
  EXPECT_GE(u.report.warnings, 1u);  // the link a cannot replace the directory a
  // Holds for both: x.txt or evil would appear here if either had been made through a link.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(test::ReadFileText(out + "/a/x.txt"), "into a\n");
  EXPECT_FALSE(fs::is_symlink(out + "/a"));
  // Here the link d was made and stays, so evil below it is left out.
  EXPECT_TRUE(fs::is_symlink(out + "/d"));
}

TEST(FileInfoExtension, ExtractionNeverSetsSetIdBits) {
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  test::WriteFileText((src / "tool").generic_string(), "x");
  // Done after the file is written, since writing to a file can clear its set-id bits. 06755 is
  // set-user-id and set-group-id on top of 0755.
  ASSERT_EQ(::chmod((src / "tool").c_str(), 06755), 0);
  const std::string archive = dir / "s.nza";
  ASSERT_GT(Pack(archive, src, {"tool"}, true), 0);
  ASSERT_GT(Unpack(archive, dir / "out").result, 0);
  struct stat st;
  ASSERT_EQ(::stat((dir / "out/tool").c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits beside the nine permission bits, so one that was
  // restored would show.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}
#endif

}  // namespace
}  // namespace nza
