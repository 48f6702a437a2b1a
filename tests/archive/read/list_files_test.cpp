/*
 * Builds small archives in memory, writes them to a temporary directory and checks which entry
 * names the block walk reports and with what result. The listing tests go through List, which
 * opens a fresh session per call, so damage in one case cannot reach the next. The last test calls
 * EndOfCountedBlocks directly to find where the counted blocks stop in the file.
 */
#include <gtest/gtest.h>

#include "archive/drivers.h"
#include "archive/format/block_walk.h"
#include "common/error_codes.h"
#include "tests/archive/archive_builder.h"

namespace nza {
namespace {

using test::BuildArchive;
using test::Bytes;
using test::TempDir;

struct Listing {
  // Number of names listed, or an error code; names can be filled in either case.
  int result;
  std::vector<std::string> names;
};

Listing List(const Bytes& archive, const std::vector<std::string>& patterns = {}) {
  TempDir dir;
  test::WriteFileBytes(dir / "l.nza", archive);
  ArchiveSession s;
  Listing l;
  if (s.Open(dir / "l.nza") != kOk) {
    l.result = ListFiles(s, patterns, &l.names);
    return l;
  }
  l.result = ListFiles(s, patterns, &l.names);
  return l;
}

// Four blocks holding 4, 2, 0 and 1 names, hence the total of 7 below. "dir/a.txt" is in two
// blocks, and the block with neither entries nor body must not end the walk.
const std::vector<test::BuiltBlock> kThreeBlocks = {
    {{"dir/a.txt", "dir/b.txt", "dir/b.txt2", "x.bmp"}, Bytes{0xC0, 0x40}},
    {{"dir/a.txt", "other/c.bmp"}, Bytes{0x80, 2, 0, 0, 0, 7, 7, 0x00, 1, 0, 0, 0, 9}},
    {{}, Bytes{}},
    {{"last"}, Bytes{}},
};

TEST(ListFiles, EveryBlockInOrder) {
  const Listing l = List(BuildArchive(kThreeBlocks));
  EXPECT_EQ(l.result, 7);
  EXPECT_EQ(l.names, (std::vector<std::string>{"dir/a.txt", "dir/b.txt", "dir/b.txt2", "x.bmp", "dir/a.txt",
                                               "other/c.bmp", "last"}));
}

TEST(ListFiles, PatternsSelectEachNameOnce) {
  const Bytes archive = BuildArchive(kThreeBlocks);
  EXPECT_EQ(List(archive, {"*.bmp"}).names, (std::vector<std::string>{"x.bmp", "other/c.bmp"}));
  // "x.bmp" matches all three patterns and still counts once. Only repeated matches collapse: the
  // same name stored in two blocks is listed twice, as the "*dir\\a.txt" case shows.
  EXPECT_EQ(List(archive, {"*.bmp", "x*", "*"}).names.size(), 7u);
  EXPECT_EQ(List(archive, {"dir\\*"}).names.size(), 0u);  // '\' only matches '/' after a '*'
  EXPECT_EQ(List(archive, {"*dir\\a.txt"}).names, (std::vector<std::string>{"dir/a.txt", "dir/a.txt"}));
  EXPECT_TRUE(List(archive, {"nothing"}).names.empty());
}

TEST(ListFiles, ArchiveWithoutBlocksAndClosedArchive) {
  EXPECT_EQ(List(test::EmptyArchiveBytes()).result, 0);
  // Never opened, so the result is an error and not the 0 of an archive that has no blocks.
  ArchiveSession closed;
  std::vector<std::string> names;
  EXPECT_EQ(ListFiles(closed, {}, &names), kErrNotOpen);
}

// Malformed archives give kErrDamaged and list every name read in full before
// the damage; a damaged block whose extent is known is passed over and the
// walk goes on with the next one, and a body cut by the end of the file still
// lists the entries that lie before the cut.
TEST(ListFiles, MalformedArchivesListWhatWasReadInFull) {
  const Bytes good = BuildArchive({{{"a.txt", "b.txt"}, Bytes{0xC0, 0x40}}, {{"c.txt"}, Bytes{0xC0, 0x40}}});
  // Offsets in good: header 26, block 0 header 26..54, entry "a.txt" at 54
  // (nameLength at 62, flag byte at 64), entry "b.txt" at 78 (flag at 88).
  const size_t block0 = 26, entry0 = 54, entry1 = 54 + 10 + 14;
  // Works on a copy, so each case carries only its own changes to good.
  auto patched = [&](std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    Bytes b = good;
    for (auto [at, v] : changes) b[at] = v;
    return b;
  };
  struct Case {
    const char* what;
    Bytes archive;
    std::vector<std::string> names;
  };
  // The cut reaches past the two body bytes 0xC0, 0x40 into the coded name of "c.txt", so that
  // name is not complete and is not listed.
  Bytes cutMidBlock(good.begin(), good.end() - 3);
  Bytes cutInHeader(good.begin(), good.begin() + 40);
  Bytes overlongName = good;
  overlongName[entry0 + 8] = 0x0D;  // nameLength 269
  overlongName[entry0 + 9] = 0x01;
  // Whether "c.txt" is expected depends on block 0's size field: when only its entries are damaged
  // the walk can still step to the next block, but a false body size leaves no next block to find.
  // A nameLength of 0xFF (255) passes the limit of 268 and fails on the body's end instead. Prefix
  // 6 is one more than the 5 characters of "a.txt".
  const std::vector<Case> cases = {
      {"second block runs past the end of the file", cutMidBlock, {"a.txt", "b.txt"}},
      {"block header cut short", cutInHeader, {}},
      {"more blocks counted than present", patched({{4, 3}}), {"a.txt", "b.txt", "c.txt"}},
      {"body size past the end of the file", patched({{block0 + 7, 0x01}}), {"a.txt", "b.txt"}},
      {"nameLength over 268", overlongName, {"c.txt"}},
      {"nameLength past the body", patched({{entry0 + 8, 0xFF}}), {"c.txt"}},
      {"prefix past the previous name", patched({{entry1 + 10, 0x06}}), {"a.txt", "c.txt"}},
      {"shared extension on the first entry", patched({{entry0 + 10, 0x80}}), {"c.txt"}},
      {"more entries counted than the body holds", patched({{block0 + 16, 9}}), {"a.txt", "b.txt", "c.txt"}},
      {"name without its zero byte", patched({{entry1 + 10 + 2, 'x'}, {entry1 + 10 + 3, 'y'},
                                             {entry1 + 10 + 4, 'z'}, {entry1 + 10 + 5, 'w'},
                                             {entry1 + 10 + 6, 'v'}, {entry1 + 10 + 7, 'u'},
                                             {entry1 + 10 + 8, 't'}, {entry1 + 10 + 9, 's'}}),
       {"a.txt", "c.txt"}},
  };
  // Shows that the undamaged archive lists all three names, so a shorter list below comes from the
  // patch.
  ASSERT_EQ(List(good).names.size(), 3u);
  for (const Case& c : cases) {
    const Listing l = List(c.archive);
    EXPECT_EQ(l.result, kErrDamaged) << c.what;
    EXPECT_EQ(l.names, c.names) << c.what;
  }
}

TEST(BlockWalk, EndOfCountedBlocks) {
  const Bytes archive = BuildArchive(kThreeBlocks);
  TempDir dir;
  Bytes withTail = archive;
  withTail.insert(withTail.end(), {1, 2, 3, 4, 5});  // left by an interrupted run
  test::WriteFileBytes(dir / "a.nza", withTail);
  ArchiveSession s;
  ASSERT_EQ(s.Open(dir / "a.nza"), kOk);
  // The walk stops by the block count, not the file size, so the five tail bytes lie beyond the
  // offset returned.
  EXPECT_EQ(EndOfCountedBlocks(s.io, s.header.blockCount), static_cast<int64_t>(archive.size()));
  EXPECT_EQ(EndOfCountedBlocks(s.io, 0), 26);
  // Only four blocks exist; a fifth would have to start in the five tail bytes, too few for a
  // 28-byte block header.
  EXPECT_EQ(EndOfCountedBlocks(s.io, 9), kErrDamaged);
}

}  // namespace
}  // namespace nza
