// A home-like tree packed with plain `c -r` and put back with `x`: modes of
// files and directories, times to the nanosecond, symbolic links of every
// kind, empty directories, two names of one file, and (as root) owners; as an
// ordinary user owners are left alone and nothing fails. With -t4 too.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/app/run_binary.h"

namespace nza::test {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time alike on the name itself. Without AT_SYMLINK_NOFOLLOW the call
// would fail on dangling, which has no target, and on absolute it would go to /etc/hostname.
void SetNs(const fs::path& p, time_t seconds, long ns) {
  struct timespec t[2];
  t[0].tv_sec = seconds;
  t[0].tv_nsec = ns;
  t[1] = t[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Everything kept of each name below root, as one line.
std::map<std::string, std::string> Describe(const fs::path& root, bool owners) {
  // Keys are relative to root, so trees under different roots can be compared with ==.
  std::map<std::string, std::string> out;
  std::map<std::pair<dev_t, ino_t>, std::string> firstOf;
  // By default the iterator does not enter linked directories: to-dir gets one line, and docs is
  // not listed again through it.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    ::lstat(it->path().c_str(), &st);
    const std::string rel = it->path().lexically_relative(root).generic_string();
    // File type and permission bits together, in decimal: a regular file of mode 0600 is 0100600
    // in octal and gives 33152.
    std::string line = std::to_string(st.st_mode);
    line += ' ';
    line += std::to_string(st.st_mtim.tv_sec);
    line += '.';
    line += std::to_string(st.st_mtim.tv_nsec);
    if (owners) {
      line += ' ';
      line += std::to_string(st.st_uid);
      line += ':';
      line += std::to_string(st.st_gid);
    }
    if (S_ISLNK(st.st_mode)) {
      line += " -> ";
      line += fs::read_symlink(it->path()).string();
    }
    if (S_ISREG(st.st_mode)) {
      // Only regular files give a size; a directory's depends on the file system.
      line += ' ';
      line += std::to_string(st.st_size);
      // emplace inserts nothing for a device and inode already met and returns the earlier name,
      // which tells a hard link from a separate file with equal contents.
      const auto inserted = firstOf.emplace(std::make_pair(st.st_dev, st.st_ino), rel);
      if (!inserted.second) {
        line += " same file as ";
        line += inserted.first->second;
      }
    }
    out[rel] = line;
  }
  return out;
}

class HomeTreeRun : public ::testing::Test {
 protected:
  // The order matters: making an entry changes its directory's modification time, so everything is
  // created first and the directories that hold entries are dated last. The chmod calls after that
  // leave modification times alone.
  void SetUp() override {
    const fs::path h = dir.path() / "src/home";
    WriteFileText((h / "settings.ini").string(), "secret=1\n");
    WriteFileText((h / "notes.txt").string(), "notes\n");
    WriteFileText((h / "hello.sh").string(), "#!/bin/sh\necho hello\n");
    WriteFileText((h / "ro.txt").string(), "read only\n");
    WriteFileText((h / ".ssh/id").string(), "key\n");
    WriteFileText((h / "pub/readme").string(), "public\n");
    WriteFileText((h / "docs/a.txt").string(), "a\n");
    fs::create_directories(h / "empty");
    fs::create_hard_link(h / "docs/a.txt", h / "docs/a-again.txt");
    fs::create_symlink("notes.txt", h / "to-file");
    fs::create_symlink("docs", h / "to-dir");
    fs::create_symlink("missing", h / "dangling");
    fs::create_symlink("/etc/hostname", h / "absolute");
    ::chmod((h / "settings.ini").c_str(), 0600);
    ::chmod((h / "notes.txt").c_str(), 0644);
    ::chmod((h / "hello.sh").c_str(), 0755);
    // Giving a file to another owner takes root.
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown((h / "notes.txt").c_str(), 1234, 2345), 0);
      ASSERT_EQ(::lchown((h / "pub").c_str(), 1234, 2345), 0);
    }
    long ns = 123456789;
    for (const char* name : {"settings.ini", "notes.txt", "hello.sh", "ro.txt", ".ssh/id", "pub/readme", "docs/a.txt",
                             "to-file", "to-dir", "dangling", "absolute", "empty"}) {
      // The first name gets 1600000789 s and 123456789 ns, the next 1600000900 s and 234567900 ns.
      // The modulo keeps ns below one second, as utimensat requires.
      SetNs(h / name, 1600000000 + ns % 1000, ns);
      ns = (ns + 111111111) % 1000000000;
    }
    ::chmod((h / "ro.txt").c_str(), 0444);
    ::chmod((h / ".ssh").c_str(), 0700);
    ::chmod((h / "pub").c_str(), 0555);
    for (const char* name : {".ssh", "pub", "docs", ""}) SetNs(h / name, 1500000000, 987654321);
    ::chmod(dir.path().c_str(), 0755);
    // Taken after the last change, and from src rather than home, so that home itself has a line
    // too.
    source = Describe(dir.path() / "src", ::geteuid() == 0);
  }
  TempDir dir;
  std::map<std::string, std::string> source;
};

TEST_F(HomeTreeRun, PlainCreateKeepsWhatABackupMust) {
  // Run inside src, so names are stored from home/ on and the extracted tree has the same keys as
  // source.
  const RunResult c = RunNza(dir / "src", {"c", "-r", "-q", "../home.nza", "home"});
  ASSERT_EQ(c.status, 0) << c.err;
  for (const char* threads : {"-t1", "-t4"}) {
    std::string out = dir / "out";
    out += threads;
    std::string option = "-o";
    option += out;
    const RunResult x = RunNza(dir.str(), {"x", threads, option, "home.nza", "*"});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(Describe(out, ::geteuid() == 0), source) << threads;
  }

  // As an ordinary user: owners are not touched, and nothing fails.
  if (::geteuid() == 0) {
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // Checks that setpriv works and that this user can execute the binary; if not, this part is
    // passed over.
    if (std::system((asNobody + " test -x " + ShellQuote(NZA_BINARY) + " 2>/dev/null").c_str()) == 0) {
      fs::create_directories(dir.path() / "user");
      ASSERT_EQ(::chown((dir / "user").c_str(), 65534, 65534), 0);
      const RunResult x = RunNza(dir / "user", {"x", "-oout", "../home.nza", "*"}, asNobody);
      EXPECT_EQ(x.status, 0) << x.err;
      const auto got = Describe(dir.path() / "user/out", false);
      // Described again because source holds owners here, which must differ in this extraction.
      EXPECT_EQ(got, Describe(dir.path() / "src", false));
      struct stat st;
      ASSERT_EQ(::lstat((dir / "user/out/home/notes.txt").c_str(), &st), 0);
      // notes.txt was packed with owner 1234; it now belongs to the user who extracted it.
      EXPECT_EQ(st.st_uid, 65534u);
    }
  }
}

}  // namespace
}  // namespace nza::test

#endif
