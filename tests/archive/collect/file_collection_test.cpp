#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

#include "archive/collect/file_collection.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

using test::TempDir;

TEST(SplitPattern, Examples) {
  const std::vector<std::array<std::string, 3>> cases = {
      {"src/*.c", "src", "*.c"}, {"a.txt", "", "a.txt"},    {"dir/", "dir", "*"},  {".", ".", "*"},
      {"..", "..", "*"},         {"/x", "/", "x"},          {"C:/x", "C:/.", "x"}, {"C:x", "C:.", "x"},
      {"C:", "C:.", "*"},        {"e:\\d\\t\\*", "e:/d/t", "*"}, {"a/b/c", "a/b", "c"}, {"/", "/", "*"},
      {"C:..", "C:..", "*"},     {"C:.", "C:.", "*"},       {"C:a/b", "C:a", "b"}, {"d\\*.txt", "d", "*.txt"},
  };
  for (const auto& c : cases) {
    std::string directory, pattern;
    SplitPattern(c[0], &directory, &pattern);
    EXPECT_EQ(directory, c[1]) << c[0];
    EXPECT_EQ(pattern, c[2]) << c[0];
  }
}

TEST(MatchWildcard, Examples) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*", "abc", true},         {"*", "", true},           {"a*", "a", true},        {"a**", "a", false},
      {"a**", "ab", true},        {"*.c", "x.c", true},      {"*.c", "x.cc", false},   {"?", "a", true},
      {"?", "", false},           {"??", "a", false},        {"a?c", "abc", true},     {"*.BMP", "x.bmp", false},
      {"", "", true},             {"", "a", false},          {"abc", "abc", true},     {"abc", "ab", false},
      {"*a*b", "xaxxb", true},    {"*a*b", "xaxx", false},   {"?:*", "C:/x", true},    {"?:*", "C:", true},
      {"?:", "C:", true},         {"?:", "C:x", false},      {"*x*", "x", true}, {"*x**", "x", false},      {"*x", "x", true},
      {"*.txt", "notes.txt", true}, {"**", "", false},       {"**", "a", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  // Many stars against a long text that never matches: answered at once.
  EXPECT_FALSE(MatchWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*c", std::string(250, 'a')));
}

std::vector<std::string> Paths(const std::vector<FileRecord>& files) {
  std::vector<std::string> p;
  for (const auto& f : files) p.push_back(f.path);
  return p;
}

TEST(ExtensionLess, OrdersByTheTextAfterTheLastDot) {
  std::vector<FileRecord> files = {{"y.txt", 1}, {"src/Makefile", 2}, {"x.c", 3}, {"a.bmp", 0}, {"A.BMP", 0},
                                   {"rel.2/readme", 0}, {"./x", 0}, {"b.c", 0}};
  std::sort(files.begin(), files.end(), ExtensionLess);
  const std::vector<std::string> paths = Paths(files);
  auto at = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
  EXPECT_LT(at("x.c"), at("src/Makefile"));
  EXPECT_LT(at("src/Makefile"), at("y.txt"));
  EXPECT_LT(at("A.BMP"), at("a.bmp"));
  EXPECT_LT(at("./x"), at("rel.2/readme"));  // keys "/x" and "2/readme"
  EXPECT_LT(at("rel.2/readme"), at("A.BMP"));
  EXPECT_EQ(std::abs(at("x.c") - at("b.c")), 1);
  // A key that is a proper prefix of another is the smaller; bytes compare unsigned.
  EXPECT_TRUE(ExtensionLess({"a.t", 0}, {"a.tx", 0}));
  EXPECT_FALSE(ExtensionLess({"a.tx", 0}, {"a.t", 0}));
  EXPECT_TRUE(ExtensionLess({"a.z", 0}, {"a.\xE9", 0}));
  EXPECT_FALSE(ExtensionLess({"a.c", 0}, {"b.c", 0}));
}

// d holds b.txt, a.c, c.txt and a subdirectory sub with files of its own.
struct Tree {
  TempDir dir;
  Tree() {
    test::WriteFileText(dir / "d/b.txt", "bb");
    test::WriteFileText(dir / "d/a.c", "a");
    test::WriteFileText(dir / "d/c.txt", "ccc");
    test::WriteFileText(dir / "d/sub/s.txt", "s");
    test::WriteFileText(dir / "d/sub/deep/z.c", "zz");
    test::WriteFileText(dir / "d/sub/deep/noext", "");
  }
};

TEST(CollectFiles, DirectoryPatternWithoutRecursion) {
  Tree t;
  const auto files = CollectFiles({t.dir / "d/*"}, false);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, t.dir / "d/a.c");
  EXPECT_EQ(files[0].size, 1u);
  std::vector<std::string> rest = {files[1].path, files[2].path};
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{t.dir / "d/b.txt", t.dir / "d/c.txt"}));
}

TEST(CollectFiles, RecursionTakesEverythingBelowAMatchingDirectory) {
  Tree t;
  auto files = CollectFiles({t.dir / "d/*"}, true);
  std::vector<std::string> paths = Paths(files);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{t.dir / "d/a.c", t.dir / "d/b.txt", t.dir / "d/c.txt",
                                             t.dir / "d/sub/deep/noext", t.dir / "d/sub/deep/z.c",
                                             t.dir / "d/sub/s.txt"}));
  // A directory named alone: nothing without -r, all of it with -r.
  EXPECT_TRUE(CollectFiles({t.dir / "d"}, false).empty());
  EXPECT_EQ(CollectFiles({t.dir / "d"}, true).size(), 6u);
  // The pattern selects the subdirectories at its own level: sub is not entered for *.txt,
  // while a directory whose name matches is taken whole.
  test::WriteFileText(t.dir / "d/notes.txt/inner.bin", "i");
  paths = Paths(CollectFiles({t.dir / "d/*.txt"}, true));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{t.dir / "d/b.txt", t.dir / "d/c.txt", t.dir / "d/notes.txt/inner.bin"}));
}

TEST(CollectFiles, RelativeArgumentsAndNothingMatching) {
  Tree t;
  test::ScopedCurrentDir cwd(t.dir.path() / "d");
  std::vector<std::string> paths = Paths(CollectFiles({"*.c"}, false));
  EXPECT_EQ(paths, (std::vector<std::string>{"a.c"}));
  paths = Paths(CollectFiles({"."}, false));
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "./a.c");
  EXPECT_TRUE(CollectFiles({"*.TXT"}, false).empty());
  EXPECT_TRUE(CollectFiles({"nosuchdir/*"}, true).empty());
  EXPECT_TRUE(CollectFiles({}, true).empty());
  // Two arguments reaching the same file collect it twice.
  EXPECT_EQ(CollectFiles({"a.c", "*.c"}, false).size(), 2u);
#ifdef _WIN32
  // "e:" is a drive on Windows: the current drive's drive-relative form instead.
  const std::string drive = std::filesystem::current_path().string().substr(0, 2);
  test::WriteFileText("t/name.txt", "n");
  paths = Paths(CollectFiles({drive + "t\\*"}, false));
  EXPECT_EQ(paths, (std::vector<std::string>{drive + "t/name.txt"}));
#else
  // A drive-style argument is plain text here: "e:" is a directory name.
  test::WriteFileText("e:/d/t/name.txt", "n");
  paths = Paths(CollectFiles({"e:\\d\\t\\*"}, false));
  EXPECT_EQ(paths, (std::vector<std::string>{"e:/d/t/name.txt"}));
#endif
  // sub/../ paths are formed as given.
  paths = Paths(CollectFiles({"sub/../a.c"}, false));
  EXPECT_EQ(paths, (std::vector<std::string>{"sub/../a.c"}));
}

TEST(CollectFiles, DirectoryLinksMetOnTheWayDownAreNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows C++ library makes no links; tests/windows/e2e.sh walks a link cycle under wine";
#endif
  TempDir dir;
  test::WriteFileText(dir / "top/f.txt", "f");
  test::WriteFileText(dir / "top/a/g.txt", "g");
  std::filesystem::create_directory_symlink(dir / "top", dir / "top/a/up");      // to an ancestor
  std::filesystem::create_directory_symlink(dir / "top/a", dir / "top/a/self");  // to itself
  std::filesystem::create_directory_symlink(dir / "top/a", dir / "top/twin");    // a second way in
  std::vector<CollectionWarning> warnings;
  std::vector<std::string> paths = Paths(CollectFiles({dir / "top"}, true, &warnings));
  // Each file once, under its real path, whatever order the walk met the links in.
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "top/a/g.txt", dir / "top/f.txt"}));
  std::vector<std::string> skipped;
  for (const CollectionWarning& w : warnings) {
    EXPECT_EQ(w.note, CollectionNote::DirectoryLink) << w.path;
    skipped.push_back(w.path);
  }
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{dir / "top/a/self", dir / "top/a/up", dir / "top/twin"}));
  // A link the argument names is followed, and a link to a file is the file.
  paths = Paths(CollectFiles({dir / "top/twin"}, true));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "top/twin/g.txt"}));
  std::filesystem::create_symlink(dir / "top/f.txt", dir / "top/flink.txt");
  EXPECT_EQ(CollectFiles({dir / "top/*.txt"}, false).size(), 2u);
  // Without -r a directory link is passed over like any directory, silently.
  warnings.clear();
  EXPECT_EQ(CollectFiles({dir / "top/*"}, false, &warnings).size(), 2u);
  EXPECT_TRUE(warnings.empty());
}

TEST(CollectFiles, ArgumentsThatCollectNothingAreNoted) {
  Tree t;
  test::WriteFileText(t.dir / "only-dirs/inner/x.bin", "x");
  std::filesystem::create_directory(t.dir.path() / "void");
  struct Case {
    std::string argument;
    bool recursive;
    CollectionNote note;
  };
  const std::vector<Case> cases = {
      {t.dir / "hmoe", false, CollectionNote::NoSuchFile},
      {t.dir / "nosuchdir/*", true, CollectionNote::NoSuchFile},
      {t.dir / "d", false, CollectionNote::DirectoryNeedsR},
      {t.dir / "void", true, CollectionNote::EmptyDirectory},
      {t.dir / "d/*.TXT", false, CollectionNote::MatchesNothing},
      {t.dir / "only-dirs/*", false, CollectionNote::MatchesNothing},
  };
  for (const Case& c : cases) {
    std::vector<CollectionWarning> warnings;
    EXPECT_TRUE(CollectFiles({c.argument}, c.recursive, &warnings).empty()) << c.argument;
    ASSERT_EQ(warnings.size(), 1u) << c.argument;
    EXPECT_EQ(warnings[0].note, c.note) << c.argument;
    EXPECT_EQ(warnings[0].path, c.argument);
  }
  // Arguments that collect something are not noted.
  std::vector<CollectionWarning> warnings;
  EXPECT_EQ(CollectFiles({t.dir / "d/a.c", t.dir / "d", t.dir / "d/*.txt"}, true, &warnings).size(), 9u);
  EXPECT_TRUE(warnings.empty());
}

TEST(CollectFiles, TheExcludedFileIsNotedInsteadOfCollected) {
  Tree t;
  platform::PathStatus status;
  ASSERT_TRUE(platform::GetPathStatus(t.dir / "d/c.txt", &status));
  ExcludedFile archive;
  ASSERT_TRUE(platform::GetPathIdentity(t.dir / "d/c.txt", &archive.identity));
  archive.size = status.size;
  std::vector<CollectionWarning> warnings;
  const std::vector<std::string> paths = Paths(CollectFiles({t.dir / "d/*.txt"}, false, &warnings, &archive));
  EXPECT_EQ(paths, (std::vector<std::string>{t.dir / "d/b.txt"}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].note, CollectionNote::ArchiveItself);
  EXPECT_EQ(warnings[0].path, t.dir / "d/c.txt");
  // Named alone it is noted once, not also as an argument that collects nothing.
  warnings.clear();
  EXPECT_TRUE(CollectFiles({t.dir / "d/c.txt"}, false, &warnings, &archive).empty());
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(CollectedOrderLess, EqualKeysFollowTheWholePathWhateverTheInputOrder) {
  // More records than an insertion-sort run, so that the sort's own order
  // among equal keys would show.
  std::vector<FileRecord> files;
  for (int i = 0; i < 64; ++i) {
    std::string path = "d";
    path.append(std::to_string(i % 7)).append("/f").append(std::to_string(i)).append(".txt");
    files.push_back({path, 0});
  }
  files.push_back({"z.c", 0});
  files.push_back({"a.h", 0});
  files.push_back({"Makefile", 0});
  std::vector<FileRecord> first;
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(files.begin(), files.end(), rng);
    std::vector<FileRecord> sorted = files;
    std::sort(sorted.begin(), sorted.end(), CollectedOrderLess);
    if (round == 0) first = sorted;
    EXPECT_EQ(Paths(sorted), Paths(first)) << "round " << round;
  }
  // Distinct keys keep the extension order; equal keys are in byte order of the path.
  const std::vector<std::string> paths = Paths(first);
  EXPECT_EQ(paths[0], "Makefile");
  EXPECT_EQ(paths[1], "z.c");
  EXPECT_EQ(paths[2], "a.h");
  EXPECT_TRUE(std::is_sorted(paths.begin() + 3, paths.end()));
  EXPECT_TRUE(CollectedOrderLess({"b.c", 0}, {"a.h", 0}));
  EXPECT_TRUE(CollectedOrderLess({"a.c", 0}, {"b.c", 0}));
  EXPECT_FALSE(CollectedOrderLess({"b.c", 0}, {"a.c", 0}));
  EXPECT_TRUE(CollectedOrderLess({"z/x.c", 0}, {"\xE9/x.c", 0}));  // unsigned bytes
}

}  // namespace
}  // namespace nza
