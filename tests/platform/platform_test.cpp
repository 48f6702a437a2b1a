#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/output_tree.h"
#include "tests/support/test_files.h"

namespace nza::platform {
namespace {

using test::TempDir;

TEST(PlatformFiles, CreateWriteSeekReadAndTell) {
  TempDir dir;
  const std::string path = dir / "f.bin";
  FileHandle f = CreateTruncate(path);
  ASSERT_NE(f, kNoFile);
  ASSERT_TRUE(WriteBytes(f, "abc\r\ndef", 8));  // no newline translation
  EXPECT_EQ(Tell(f), 8);
  EXPECT_EQ(Seek(f, 2, SeekFrom::Begin), 2);
  EXPECT_EQ(Seek(f, 1, SeekFrom::Current), 3);
  EXPECT_EQ(Seek(f, -1, SeekFrom::End), 7);
  char c = 0;
  EXPECT_EQ(ReadBytes(f, &c, 1), 1);
  EXPECT_EQ(c, 'f');
  EXPECT_EQ(ReadBytes(f, &c, 1), 0);  // end of file
  // Beyond 4 GB positions are 64-bit.
  EXPECT_EQ(Seek(f, int64_t{5} << 30, SeekFrom::Begin), int64_t{5} << 30);
  ASSERT_TRUE(SetSize(f, 5));
  EXPECT_EQ(Seek(f, 0, SeekFrom::End), 5);
  CloseFile(f);
  EXPECT_EQ(test::ReadFileText(path), "abc\r\n");

}

#ifndef _WIN32  // Windows files take the folder's inherited access list instead of mode bits
// New files are 0666 less the umask, whichever call creates them; an existing
// file keeps its mode.
TEST(PlatformFiles, NewFilesFollowTheUmask) {
  TempDir dir;
  const mode_t saved = ::umask(0);
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{027}, mode_t{0}}) {
    ::umask(mask);
    const std::string tag = std::to_string(mask);
    OutputTree tree(dir.str());
    OutputTree::NewFile below;
    ASSERT_EQ(tree.BeginFile("d" + tag + "/b", &below), TreeOutcome::Done);
    EXPECT_EQ(tree.CommitFile(&below, EntryAttributes()), TreeOutcome::Done);
    const FileHandle files[] = {CreateTruncate(dir / ("t" + tag)), OpenCreate(dir / ("o" + tag), false),
                                OpenCreate(dir / ("e" + tag), true)};
    for (const FileHandle f : files) {
      EXPECT_NE(f, kNoFile);
      CloseFile(f);
    }
    for (const std::string& name : {"t" + tag, "o" + tag, "e" + tag, "d" + tag + "/b"}) {
      struct stat st;
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name;
    }
  }
  ::umask(saved);
  ::chmod((dir / "t0").c_str(), 0640);
  CloseFile(CreateTruncate(dir / "t0"));
  struct stat st;
  ASSERT_EQ(::stat((dir / "t0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

TEST(PlatformFiles, OpenCreateNeverCuts) {
  TempDir dir;
  const std::string path = dir / "f.bin";
  test::WriteFileText(path, "kept");
  FileHandle f = OpenCreate(path, false);
  ASSERT_NE(f, kNoFile);
  CloseFile(f);
  EXPECT_EQ(test::ReadFileText(path), "kept");
  EXPECT_EQ(OpenCreate(path, true), kNoFile);  // exclusive: the file exists
  f = OpenCreate(dir / "new.bin", true);
  ASSERT_NE(f, kNoFile);
  ASSERT_TRUE(WriteBytes(f, "n", 1));
  CloseFile(f);
  EXPECT_EQ(test::ReadFileText(dir / "new.bin"), "n");
  EXPECT_TRUE(RemoveFile(dir / "new.bin"));
  EXPECT_FALSE(RemoveFile(dir / "new.bin"));
  EXPECT_FALSE(RemoveFile(dir.str()));  // not a directory
}

// The lock is seen by every other open of the file, in this process too, and
// ends with the handle that holds it; reading and writing stay possible.
TEST(PlatformFiles, ExclusiveLockIsHeldUntilClose) {
  TempDir dir;
  const std::string path = dir / "a.nza";
  test::WriteFileText(path, "0123456789");
  const FileHandle first = OpenReadWrite(path);
  const FileHandle second = OpenReadWrite(path);
  ASSERT_NE(first, kNoFile);
  ASSERT_NE(second, kNoFile);
  ASSERT_TRUE(LockExclusive(first, 0));
  const uint64_t start = ClockMilliseconds();
  EXPECT_FALSE(LockExclusive(second, 200));
  EXPECT_GE(ClockMilliseconds() - start, 150u);  // it waited before giving up
  const FileHandle reader = OpenRead(path);
  char bytes[4] = {};
  EXPECT_EQ(ReadBytes(reader, bytes, 4), 4);
  CloseFile(reader);
  EXPECT_EQ(Seek(first, 0, SeekFrom::End), 10);
  EXPECT_TRUE(WriteBytes(first, "x", 1));
  CloseFile(first);
  EXPECT_TRUE(LockExclusive(second, 0));
  CloseFile(second);
  EXPECT_FALSE(LockExclusive(kNoFile, 0));
}

TEST(PlatformFiles, CreateTruncatesAndOpenNeverCreates) {
  TempDir dir;
  const std::string path = dir / "f.bin";
  EXPECT_EQ(OpenReadWrite(path), kNoFile);
  EXPECT_EQ(OpenRead(path), kNoFile);
  EXPECT_FALSE(std::filesystem::exists(path));
  test::WriteFileText(path, "old contents");
  FileHandle f = CreateTruncate(path);
  ASSERT_NE(f, kNoFile);
  CloseFile(f);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  f = OpenReadWrite(path);
  ASSERT_NE(f, kNoFile);
  ASSERT_TRUE(WriteBytes(f, "xy", 2));
  CloseFile(f);
  f = OpenRead(path);
  ASSERT_NE(f, kNoFile);
  EXPECT_FALSE(WriteBytes(f, "z", 1));  // opened for reading only
  CloseFile(f);
  EXPECT_EQ(test::ReadFileText(path), "xy");
  // A directory opens neither as an archive nor as an input file.
  EXPECT_EQ(OpenReadWrite(dir.str()), kNoFile);
  EXPECT_EQ(OpenRead(dir.str()), kNoFile);
}

TEST(PlatformDirectories, EnumerateStatusAndCreate) {
  TempDir dir;
  test::WriteFileText(dir / "a.txt", "12345");
  MakeDirectory(dir / "sub");
  MakeDirectory(dir / "sub");             // already there: ignored
  MakeDirectory(dir / "missing/deeper");  // parent missing: ignored
  DirectoryReader reader;
  ASSERT_TRUE(reader.Open(dir.str()));
  std::vector<std::string> names;
  std::string name;
  while (reader.Next(&name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "sub"}));
  EXPECT_FALSE(reader.Open(dir / "missing"));

  PathStatus st;
  ASSERT_TRUE(GetPathStatus(dir / "a.txt", &st));
  EXPECT_EQ(st.kind, PathKind::File);
  EXPECT_EQ(st.size, 5u);
  PathStatus sub, again;
  ASSERT_TRUE(GetPathStatus(dir / "sub", &sub));
  EXPECT_EQ(sub.kind, PathKind::Directory);
  EXPECT_FALSE(GetPathStatus(dir / "nothing", &st));
#ifndef _WIN32  // the Windows C++ library makes no links, and has no /dev/null
  // A link names the same directory: same identity.
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
  ASSERT_TRUE(GetPathStatus(dir / "link", &again));
  EXPECT_EQ(again.kind, PathKind::Directory);
  EXPECT_EQ(again.device, sub.device);
  EXPECT_EQ(again.node, sub.node);
  ASSERT_TRUE(GetPathStatus("/dev/null", &st));
  EXPECT_EQ(st.kind, PathKind::Other);
#endif
}

TEST(PlatformFiles, IdentityLinksAndWhatOpensForReading) {
  TempDir dir;
  test::WriteFileText(dir / "a.txt", "alpha");
  test::WriteFileText(dir / "b.txt", "alpha");
  FileIdentity a, b, open;
  ASSERT_TRUE(GetPathIdentity(dir / "a.txt", &a));
  ASSERT_TRUE(GetPathIdentity(dir / "b.txt", &b));
  EXPECT_FALSE(a == b) << "equal contents, different files";
  const FileHandle f = OpenRead(dir / "a.txt");
  ASSERT_NE(f, kNoFile);
  ASSERT_TRUE(GetFileIdentity(f, &open));
  CloseFile(f);
  EXPECT_TRUE(open == a);
  EXPECT_FALSE(GetPathIdentity(dir / "nothing", &b));
  PathStatus st;
  ASSERT_TRUE(GetPathStatus(dir / "a.txt", &st));
  EXPECT_FALSE(st.link);
#ifndef _WIN32  // the Windows C++ library makes no links; the e2e script under wine covers junctions
  std::filesystem::create_symlink("a.txt", dir.path() / "alink");
  std::filesystem::create_directory_symlink(dir.path(), dir.path() / "dlink");
  std::filesystem::create_symlink("nowhere", dir.path() / "dangling");
  ASSERT_TRUE(GetPathStatus(dir / "alink", &st));
  EXPECT_TRUE(st.link);
  EXPECT_EQ(st.kind, PathKind::File);
  EXPECT_EQ(st.size, 5u);
  ASSERT_TRUE(GetPathStatus(dir / "dlink", &st));
  EXPECT_TRUE(st.link);
  EXPECT_EQ(st.kind, PathKind::Directory);
  EXPECT_FALSE(GetPathStatus(dir / "dangling", &st));
  ASSERT_TRUE(GetPathIdentity(dir / "alink", &b));
  EXPECT_TRUE(b == a) << "a link names its target";
  // A FIFO without a writer is refused at once instead of waiting for one.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenRead(dir / "fifo"), kNoFile);
  EXPECT_EQ(OpenRead("/dev/null"), kNoFile);
#endif
}

TEST(PlatformProcess, ClockMovesForward) {
  const uint64_t a = ClockMilliseconds();
  const uint64_t b = ClockMilliseconds();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace nza::platform
