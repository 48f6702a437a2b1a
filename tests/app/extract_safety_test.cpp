// Extraction against archives crafted to steer it and against a disk that
// fills up, through the built nza32: the output directory itself is never
// changed, what stands at a name is replaced and never written through, and
// no file stands under its name unless it was written in full (the count
// line counts only those).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>

#include "archive/format/file_info.h"
#include "tests/app/run_binary.h"
#include "tests/archive/archive_builder.h"

namespace nza::test {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes Noise(size_t size, uint32_t seed) {
  Bytes b(size);
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Names a tree uses for files not yet whole.
size_t TempFiles(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.path().filename().string().rfind(".nza32-", 0) == 0;
  return n;
}

// Directory entries (and a file entry) whose names come to the output
// directory itself, with mode 0777 and a 1970 time: with -o and without,
// the directory keeps its mode and time, and each is skipped with a warning.
TEST(ExtractSafety, NamesThatComeToTheOutputDirectoryAreSkipped) {
  TempDir dir;
  for (const char* d : {"src/e1", "src/e2", "src/e3"}) fs::create_directories(dir.path() / d);
  WriteFileText(dir / "src/f.txt", "kept");
  WriteFileText(dir / "src/g.txt", "renamed");
  ASSERT_EQ(RunNza(dir / "src", {"c", "-r", "-i", "../d.nza", "e1", "e2", "e3", "f.txt"}).status, 0);
  ASSERT_EQ(RunNza(dir / "src", {"c", "../p.nza", "f.txt", "g.txt"}).status, 0);
  Bytes extended = ReadFileBytes(dir / "d.nza");
  const char* names[] = {".", "./", ""};
  ASSERT_TRUE(EditEntries(&extended, 0, [&](uint32_t i, std::string* name, FileInfo* info) {
    if (i >= 3) return;
    *name = names[i];
    info->mode = kModeDirectory | 0777;
    info->mtime = 1;
  }));
  WriteFileBytes(dir / "d.nza", extended);
  Bytes plain = ReadFileBytes(dir / "p.nza");
  ASSERT_TRUE(EditEntries(&plain, 0, [](uint32_t i, std::string* name, FileInfo*) {
    if (i == 1) *name = "./";
  }));
  WriteFileBytes(dir / "p.nza", plain);

  for (const bool withOutput : {true, false}) {
    for (const char* archive : {"d.nza", "p.nza"}) {
      const fs::path out = dir.path() / "out";
      fs::remove_all(out);
      fs::create_directories(out);
      ::chmod(out.c_str(), 0750);
      const auto time = fs::last_write_time(out);
      std::vector<std::string> args = {"x", dir / archive, "*"};
      if (withOutput) args.insert(args.begin() + 1, "-o" + out.string());
      const RunResult r = RunNza(withOutput ? dir.str() : out.string(), args);
      EXPECT_EQ(r.status, 3) << r.err;
      const size_t skipped = std::string(archive) == "d.nza" ? 3 : 1;
      size_t warned = 0;
      for (size_t at = 0; (at = r.err.find("the name comes to the output directory itself", at)) != std::string::npos;
           ++at) {
        ++warned;
      }
      EXPECT_EQ(warned, skipped) << r.err;
      EXPECT_TRUE(Has(r.out, "Extracted 1 file(s)")) << r.out;
      EXPECT_EQ(StatOf(out.string()).st_mode & 07777, 0750u) << archive;
      EXPECT_GE(fs::last_write_time(out), time) << "not set to 1970: " << archive << " " << withOutput;
      EXPECT_EQ(ReadFileText((out / "f.txt").string()), "kept");
    }
  }
}

// A hard link already in the output directory leads to a file outside; the
// entry (with -i: mode 0777 and a time) replaces the link and leaves the
// file outside as it was.
TEST(ExtractSafety, AHardLinkInTheOutputIsReplacedNeverWrittenThrough) {
  TempDir dir;
  WriteFileText(dir / "src/h.txt", "from the archive");
  ::chmod((dir / "src/h.txt").c_str(), 0777);
  WriteFileText(dir / "src/other.txt", "another file");
  ASSERT_EQ(RunNza(dir / "src", {"c", "-i", "../i.nza", "h.txt", "other.txt"}).status, 0);
  ASSERT_EQ(RunNza(dir / "src", {"c", "../p.nza", "h.txt", "other.txt"}).status, 0);
  for (const char* archive : {"i.nza", "p.nza"}) {
    for (const char* threads : {"-t1", "-t4"}) {
      fs::remove_all(dir.path() / "out");
      fs::remove(dir.path() / "secret.txt");
      WriteFileText(dir / "secret.txt", "outside");
      ::chmod((dir / "secret.txt").c_str(), 0600);
      const auto time = fs::last_write_time(dir.path() / "secret.txt");
      fs::create_directories(dir.path() / "out");
      fs::create_hard_link(dir.path() / "secret.txt", dir.path() / "out/h.txt");
      const RunResult r = RunNza(dir.str(), {"x", "-o" + (dir / "out"), threads, archive, "*"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(Has(r.out, "Extracted 2 file(s)")) << r.out;
      EXPECT_EQ(ReadFileText(dir / "secret.txt"), "outside") << archive << threads;
      const struct stat outside = StatOf(dir / "secret.txt");
      EXPECT_EQ(outside.st_mode & 07777, 0600u) << archive;
      EXPECT_EQ(outside.st_nlink, 1u) << archive;
      EXPECT_EQ(fs::last_write_time(dir.path() / "secret.txt"), time);
      EXPECT_EQ(ReadFileText(dir / "out/h.txt"), "from the archive");
    }
  }
}

// As root, an existing set-user-id file at an entry's name is replaced: the
// new file has the old permission bits without the set-id bits.
TEST(ExtractSafety, ASetIdFileIsReplacedWithoutItsSetIdBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own a set-user-id file as root";
  TempDir dir;
  WriteFileText(dir / "src/tool", "new bytes");
  ASSERT_EQ(RunNza(dir / "src", {"c", "-i0", "../p.nza", "tool"}).status, 0);  // an entry without a mode
  WriteFileText(dir / "out/tool", "old set-uid program");
  ASSERT_EQ(::chown((dir / "out/tool").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((dir / "out/tool").c_str(), 06755), 0);
  const ino_t before = StatOf(dir / "out/tool").st_ino;
  fs::create_hard_link(dir.path() / "out/tool", dir.path() / "kept-link");
  const RunResult r = RunNza(dir.str(), {"x", "-o" + (dir / "out"), "p.nza", "*"});
  EXPECT_EQ(r.status, 0) << r.err;
  const struct stat after = StatOf(dir / "out/tool");
  EXPECT_EQ(after.st_mode & 07777, 0755u);
  EXPECT_NE(after.st_ino, before) << "a new file, not the old one written over";
  EXPECT_EQ(ReadFileText(dir / "out/tool"), "new bytes");
  EXPECT_EQ(ReadFileText(dir / "kept-link"), "old set-uid program");
  EXPECT_EQ(StatOf(dir / "kept-link").st_mode & 07777, 06755u);
}

// Writes that fail part way (a file-size limit; as root also a full file
// system): no file stands under its name unless whole, no temporary file is
// left, and the count is that of the whole files. An old file at the name of
// one that failed keeps its bytes.
TEST(ExtractSafety, AFailedWriteLeavesNoCutFileUnderItsName) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    WriteFileBytes(dir / ("src/" + name), Noise(i % 2 ? 150000 : 20000, i));
    names.push_back(name);
  }
  std::vector<std::string> args = {"c", "../p.nza"};
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_EQ(RunNza(dir / "src", args).status, 0);
  args[1] = "-i";
  args.insert(args.begin() + 2, "../i.nza");
  ASSERT_EQ(RunNza(dir / "src", args).status, 0);

  struct Target {
    std::string out;
    std::string prefix;  // shell text before the command
  };
  std::vector<Target> targets = {{dir / "limited", "ulimit -f 200;"}};
  const fs::path mount = dir.path() / "small";
  bool mounted = false;
  if (::geteuid() == 0) {
    fs::create_directories(mount);
    mounted = ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=200k") == 0;
    if (mounted) targets.push_back({mount.string(), ""});
  }
  for (const Target& t : targets) {
    for (const char* archive : {"p.nza", "i.nza"}) {
      for (const char* threads : {"-t1", "-t4"}) {
        fs::create_directories(t.out);
        for (const auto& e : fs::directory_iterator(t.out)) fs::remove_all(e.path());
        WriteFileText(t.out + "/f1.bin", "old");
        const RunResult r = RunNza(dir.str(), {"x", "-o" + t.out, threads, archive, "*"}, t.prefix);
        EXPECT_EQ(r.status, 3) << t.out << " " << archive << " " << r.err;
        int whole = 0;
        for (const std::string& name : names) {
          const std::string path = t.out + "/" + name;
          if (!fs::exists(path)) continue;
          if (name == "f1.bin" && ReadFileText(path) == "old") continue;
          EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(dir / ("src/" + name))) << path << " " << archive;
          ++whole;
        }
        EXPECT_GE(whole, 1) << r.err;
        EXPECT_LT(whole, 6) << "some writes must have failed";
        EXPECT_TRUE(Has(r.out, "Extracted " + std::to_string(whole) + " file(s)")) << r.out;
        EXPECT_TRUE(Has(r.err, "Warning: cannot write")) << r.err;
        EXPECT_EQ(TempFiles(t.out), 0u) << t.out;
      }
    }
  }
  if (mounted) ::umount(mount.c_str());
}

// A block cut short inside a file: that file never replaces the old one.
TEST(ExtractSafety, AFileCutShortNeverReplacesTheOld) {
  TempDir dir;
  WriteFileText(dir / "src/a.txt", "first");
  WriteFileBytes(dir / "src/b.bin", Noise(300000, 9));
  ASSERT_EQ(RunNza(dir / "src", {"c", "../p.nza", "a.txt"}).status, 0);
  ASSERT_EQ(RunNza(dir / "src", {"a", "../p.nza", "b.bin"}).status, 0);
  Bytes archive = ReadFileBytes(dir / "p.nza");
  archive.resize(archive.size() - 100000);
  WriteFileBytes(dir / "p.nza", archive);
  WriteFileText(dir / "out/b.bin", "the old b");
  const RunResult r = RunNza(dir.str(), {"x", "-o" + (dir / "out"), "p.nza", "*"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(ReadFileText(dir / "out/a.txt"), "first");
  EXPECT_EQ(ReadFileText(dir / "out/b.bin"), "the old b");
  EXPECT_EQ(TempFiles(dir.path() / "out"), 0u);
}

#endif  // !_WIN32

}  // namespace
}  // namespace nza::test
