// The output tree of an extraction: nothing named below the output directory
// is followed when it is a link, files take their names only when committed,
// what stands at a name is replaced and never written through, and the
// output directory itself is never changed.
#include "platform/output_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/test_files.h"

namespace nza::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Writes text as the file name below tree: begin, write, commit.
TreeOutcome WriteThrough(OutputTree& tree, const std::string& name, const std::string& text,
                         const EntryAttributes& attrs = EntryAttributes()) {
  OutputTree::NewFile file;
  const TreeOutcome begun = tree.BeginFile(name, &file);
  if (begun != TreeOutcome::Done) return begun;
  EXPECT_TRUE(WriteBytes(file.file, text.data(), static_cast<uint32_t>(text.size())));
  return tree.CommitFile(&file, attrs);
}

// The names in dir that a tree uses for files not yet committed.
std::vector<std::string> TempNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".nza32-", 0) == 0) names.push_back(name);
  }
  return names;
}

// A link at the file's own place is replaced, a directory part that is a
// link or a file stops the creation, and the output directory itself may be
// a link (the user named it) or missing (it is made).
TEST(OutputTree, NeverFollowsALinkOfTheName) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "out/real");
  fs::create_directories(root / "elsewhere");
  test::WriteFileText((root / "elsewhere/target.txt").string(), "outside");
  test::WriteFileText((root / "out/plain").string(), "a file");
  test::WriteFileText((root / "out/real/old.txt").string(), "old");
  fs::create_directories(root / "out/dir.txt");
  bool links = true;
  std::error_code ec;
  fs::create_symlink(root / "elsewhere/target.txt", root / "out/real/link.txt", ec);
  links = links && !ec;
  fs::create_directory_symlink(root / "elsewhere", root / "out/dlink", ec);
  links = links && !ec;
  fs::create_symlink(root / "elsewhere/missing.txt", root / "out/dangling", ec);
  links = links && !ec;
  fs::create_directory_symlink(root / "out", root / "outlink", ec);
  links = links && !ec;
  struct Case {
    const char* base;
    const char* name;
    TreeOutcome outcome;
    bool needsLinks;
  };
  const Case cases[] = {
      {"out", "new/deeper/f.txt", TreeOutcome::Done, false},
      {"out", "./new//deeper/./g.txt", TreeOutcome::Done, false},
      {"out", "real/old.txt", TreeOutcome::Done, false},
      {"out", "real/link.txt", TreeOutcome::Done, true},
      {"out", "dangling", TreeOutcome::Done, true},
      {"out", "dlink/target.txt", TreeOutcome::LinkOnTheWay, true},
      {"out", "dlink/new/x.txt", TreeOutcome::LinkOnTheWay, true},
      {"out", "plain/x.txt", TreeOutcome::LinkOnTheWay, false},
      {"out", "dir.txt", TreeOutcome::NotAFile, false},
      {"out", "a/../b.txt", TreeOutcome::Failed, false},
      {"outlink", "real/via-base.txt", TreeOutcome::Done, true},
      {"missing/deeper", "x.txt", TreeOutcome::Done, false},
  };
  for (const Case& c : cases) {
    if (c.needsLinks && !links) continue;
    OutputTree tree((root / c.base).generic_string());
    EXPECT_EQ(WriteThrough(tree, c.name, "new"), c.outcome) << c.base << " " << c.name;
    if (c.outcome == TreeOutcome::Done) {
      EXPECT_EQ(test::ReadFileText((root / c.base / c.name).string()), "new") << c.name;
      EXPECT_FALSE(fs::is_symlink(root / c.base / c.name)) << c.name;
    }
  }
  // Nothing outside was written or created, nothing half made is left.
  EXPECT_EQ(test::ReadFileText((root / "elsewhere/target.txt").string()), "outside");
  EXPECT_FALSE(fs::exists(root / "elsewhere/missing.txt"));
  EXPECT_FALSE(fs::exists(root / "elsewhere/new"));
  EXPECT_FALSE(fs::exists(root / "out/b.txt"));
  EXPECT_EQ(test::ReadFileText((root / "out/plain").string()), "a file");
  EXPECT_TRUE(TempNames(root).empty());
  if (!links) GTEST_SKIP() << "no symbolic links here: the link cases were left out";
}

// Until it is committed a file stands under a temporary name only: the old
// file keeps its name and bytes, and a discarded file leaves nothing.
TEST(OutputTree, AFileTakesItsNameOnlyWhenCommitted) {
  TempDir dir;
  test::WriteFileText(dir / "out/a.txt", "old");
  OutputTree tree(dir / "out");
  OutputTree::NewFile file;
  ASSERT_EQ(tree.BeginFile("a.txt", &file), TreeOutcome::Done);
  ASSERT_TRUE(WriteBytes(file.file, "new bytes", 9));
  EXPECT_EQ(test::ReadFileText(dir / "out/a.txt"), "old");
  EXPECT_EQ(TempNames(dir.path()).size(), 1u);
  tree.Discard(&file);
  EXPECT_EQ(test::ReadFileText(dir / "out/a.txt"), "old");
  EXPECT_TRUE(TempNames(dir.path()).empty());
  ASSERT_EQ(tree.BeginFile("b/c.txt", &file), TreeOutcome::Done);
  tree.Discard(&file);
  EXPECT_FALSE(fs::exists(dir.path() / "out/b/c.txt"));
  EXPECT_EQ(WriteThrough(tree, "a.txt", "new"), TreeOutcome::Done);
  EXPECT_EQ(test::ReadFileText(dir / "out/a.txt"), "new");
}

// "", ".", "./" and the like name the output directory itself: nothing is
// made or changed there.
TEST(OutputTree, ANameThatComesToNothingIsRefused) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  const auto before = fs::last_write_time(dir.path() / "out");
  const auto perms = fs::status(dir.path() / "out").permissions();
  OutputTree tree(dir / "out");
  EntryAttributes attrs;
  attrs.setMode = true;
  attrs.mode = 0700;
  attrs.setTime = true;
  attrs.mtime = 1;
  for (const char* name : {"", ".", "./", ".//.", "/", "a/.."}) {
    const TreeOutcome expected = std::string(name) == "a/.." ? TreeOutcome::Failed : TreeOutcome::NothingNamed;
    EXPECT_EQ(tree.MakeDirectory(name), expected) << name;
    EXPECT_EQ(tree.SetAttributes(name, attrs), expected) << name;
    OutputTree::NewFile file;
    EXPECT_EQ(tree.BeginFile(name, &file), expected) << name;
    EXPECT_EQ(tree.MakeSymlink(name, "x"), expected) << name;
    EXPECT_EQ(tree.Remove(name), expected) << name;
  }
  EXPECT_EQ(fs::last_write_time(dir.path() / "out"), before);
  EXPECT_EQ(fs::status(dir.path() / "out").permissions(), perms);
  EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  // A file's name must end in a name; a directory's may end in "/" or "/.".
  OutputTree::NewFile file;
  EXPECT_EQ(tree.BeginFile("d/.", &file), TreeOutcome::NothingNamed);
  EXPECT_EQ(tree.MakeDirectory("d/."), TreeOutcome::Done);
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/d"));
  EXPECT_EQ(tree.SetAttributes("d/", attrs), TreeOutcome::Done);
#ifndef _WIN32  // Windows keeps no permission bits on directories
  EXPECT_EQ(fs::status(dir.path() / "out/d").permissions(), fs::perms::owner_all);
#endif
}

TEST(OutputTree, LinksAndRenamesStayInsideAndReplaceOnlyFiles) {
  TempDir dir;
  OutputTree tree(dir / "out");
  ASSERT_EQ(tree.MakeDirectory("d/e"), TreeOutcome::Done);
  ASSERT_EQ(WriteThrough(tree, "d/f.txt", "file"), TreeOutcome::Done);
  EXPECT_EQ(tree.MakeSymlink("d/e", "anywhere"), TreeOutcome::NotAFile) << "a directory is never replaced";
  EXPECT_EQ(tree.Rename("d/f.txt", "d/e"), TreeOutcome::NotAFile);
  EXPECT_EQ(tree.Rename("d/e", "d/g"), TreeOutcome::NotAFile) << "a directory is never moved";
  EXPECT_EQ(tree.Rename("d/f.txt", "g.txt"), TreeOutcome::Done);
  EXPECT_EQ(test::ReadFileText(dir / "out/g.txt"), "file");
  EXPECT_EQ(tree.MakeHardLink("d/h.txt", "g.txt"), TreeOutcome::Done);
  EXPECT_EQ(test::ReadFileText(dir / "out/d/h.txt"), "file");
  EXPECT_EQ(tree.Remove("d/e"), TreeOutcome::NotAFile);
  EXPECT_EQ(tree.Remove("g.txt"), TreeOutcome::Done);
  EXPECT_EQ(tree.Remove("g.txt"), TreeOutcome::Failed);
  EntryStatus status;
  EXPECT_TRUE(tree.Status("d/e", &status));
  EXPECT_EQ(status.kind, EntryKind::Directory);
  EXPECT_FALSE(tree.Status("d/missing", &status));
  EXPECT_TRUE(TempNames(dir.path()).empty());
#ifndef _WIN32
  EXPECT_EQ(tree.MakeSymlink("d/h.txt", "../elsewhere"), TreeOutcome::Done) << "a file gives way to a link";
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out/d/h.txt"));
  EXPECT_EQ(tree.MakeSymlink("d/h.txt", "again"), TreeOutcome::Done) << "and a link to a link";
  EXPECT_EQ(fs::read_symlink(dir.path() / "out/d/h.txt"), "again");
#endif
}

#ifndef _WIN32

// A hard link already at the name leads outside: the file is replaced, the
// one outside keeps its bytes, mode and time; a set-id file gives way too,
// its permission bits kept without the set-id bits.
TEST(OutputTree, AHardLinkOrSetIdFileIsReplacedNeverWrittenThrough) {
  TempDir dir;
  test::WriteFileText(dir / "outside.txt", "secret");
  ::chmod((dir / "outside.txt").c_str(), 0600);
  fs::create_directories(dir.path() / "out");
  fs::create_hard_link(dir.path() / "outside.txt", dir.path() / "out/h.txt");
  test::WriteFileText(dir / "out/s.bin", "old");
  ASSERT_EQ(::chmod((dir / "out/s.bin").c_str(), 06751), 0);
  test::WriteFileText(dir / "out/m.bin", "old");
  ASSERT_EQ(::chmod((dir / "out/m.bin").c_str(), 04755), 0);
  OutputTree tree(dir / "out");
  EntryAttributes given;
  given.setMode = true;
  given.mode = 04777;
  given.setTime = true;
  given.mtime = 86400;
  EXPECT_EQ(WriteThrough(tree, "h.txt", "new", given), TreeOutcome::Done);
  EXPECT_EQ(WriteThrough(tree, "s.bin", "new"), TreeOutcome::Done);
  EXPECT_EQ(WriteThrough(tree, "m.bin", "new", given), TreeOutcome::Done);
  struct stat st;
  ASSERT_EQ(::stat((dir / "outside.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_NE(st.st_mtime, 86400);
  EXPECT_EQ(test::ReadFileText(dir / "outside.txt"), "secret");
  ASSERT_EQ(::stat((dir / "out/h.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u) << "set-id bits are never set";
  EXPECT_EQ(st.st_mtime, 86400);
  ASSERT_EQ(::stat((dir / "out/s.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u) << "no mode given: the old bits, less set-id";
  ASSERT_EQ(::stat((dir / "out/m.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(test::ReadFileText(dir / "out/s.bin"), "new");
}

// The damaged name of a file takes the place of nothing but a regular file.
TEST(OutputTree, ADamagedNameNeverReplacesAFifoOrLink) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  ASSERT_EQ(::mkfifo((dir / "out/a.damaged").c_str(), 0600), 0);
  fs::create_symlink("../outside", dir.path() / "out/b.damaged");
  test::WriteFileText(dir / "out/c.damaged", "old");
  OutputTree tree(dir / "out");
  for (const char* name : {"a", "b", "c", "d"}) {
    OutputTree::NewFile file;
    ASSERT_EQ(tree.BeginFile(name, &file), TreeOutcome::Done);
    ASSERT_TRUE(WriteBytes(file.file, "bad", 3));
    const TreeOutcome expected = name[0] < 'c' ? TreeOutcome::NotAFile : TreeOutcome::Done;
    EXPECT_EQ(tree.CommitDamaged(&file, file.leaf + ".damaged"), expected) << name;
    EXPECT_FALSE(fs::exists(dir.path() / "out" / name)) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir.path() / "out/a.damaged"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out/b.damaged"));
  EXPECT_EQ(test::ReadFileText(dir / "out/c.damaged"), "bad");
  EXPECT_EQ(test::ReadFileText(dir / "out/d.damaged"), "bad");
  EXPECT_FALSE(fs::exists(dir.path() / "outside"));
  EXPECT_TRUE(TempNames(dir.path()).empty());
}

// Attributes are set on the entry itself: a link at the name keeps its
// target untouched, even when it was planted after the link was made.
TEST(OutputTree, AttributesNeverFollowALink) {
  TempDir dir;
  test::WriteFileText(dir / "outside.txt", "secret");
  ::chmod((dir / "outside.txt").c_str(), 0600);
  fs::create_directories(dir.path() / "out");
  fs::create_symlink(dir.path() / "outside.txt", dir.path() / "out/l");
  OutputTree tree(dir / "out");
  EntryAttributes attrs;
  attrs.setMode = true;
  attrs.mode = 0777;
  attrs.setTime = true;
  attrs.mtime = 86400;
  EXPECT_EQ(tree.SetAttributes("l", attrs), TreeOutcome::Done);
  struct stat st;
  ASSERT_EQ(::stat((dir / "outside.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(st.st_mtime, 86400);
  ASSERT_EQ(::lstat((dir / "out/l").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 86400) << "the link's own time";
}

// A directory swapped for a link after it was entered: the tree goes on in
// the directory it holds and never enters the link.
TEST(OutputTree, ADirectorySwappedForALinkIsNotEntered) {
  TempDir dir;
  fs::create_directories(dir.path() / "elsewhere");
  OutputTree tree(dir / "out");
  ASSERT_EQ(WriteThrough(tree, "d/a.txt", "a"), TreeOutcome::Done);
  fs::rename(dir.path() / "out/d", dir.path() / "out/moved");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out/d");
  EXPECT_EQ(WriteThrough(tree, "d/b.txt", "b"), TreeOutcome::Done);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  EXPECT_EQ(test::ReadFileText(dir / "out/moved/b.txt"), "b");
  // A tree that had not entered it yet stops there.
  OutputTree fresh(dir / "out");
  EXPECT_EQ(WriteThrough(fresh, "d/c.txt", "c"), TreeOutcome::LinkOnTheWay);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

// More directories than the tree keeps open: the ones closed are opened
// again when needed, and the open descriptors stay bounded.
TEST(OutputTree, ManyDirectoriesKeepFewDescriptors) {
  TempDir dir;
  auto openDescriptors = [] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += !e.path().empty();
    return n;
  };
  if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc here";
  const size_t before = openDescriptors();
  OutputTree tree(dir / "out");
  for (int i = 0; i < 1000; ++i) {
    std::string name = "d";
    name += std::to_string(i % 500);
    name += "/e";
    name += std::to_string(i);
    name += "/f.txt";
    ASSERT_EQ(WriteThrough(tree, name, "x"), TreeOutcome::Done) << name;
  }
  EXPECT_LE(openDescriptors(), before + 300);
  EXPECT_EQ(WriteThrough(tree, "d0/e0/f.txt", "again"), TreeOutcome::Done);
  EXPECT_EQ(test::ReadFileText(dir / "out/d0/e0/f.txt"), "again");
  EXPECT_EQ(test::ReadFileText(dir / "out/d499/e999/f.txt"), "x");
}

#endif  // !_WIN32

}  // namespace
}  // namespace nza::platform
