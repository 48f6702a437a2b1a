// Behaviour of the Win32 platform layer that only Windows has: UTF-16 at the
// API boundary, backslashes and drive forms, long paths, device names and
// directory identities.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/output_tree.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "tests/support/test_files.h"

namespace nza::platform {
namespace {

using test::TempDir;

std::vector<std::string> List(const std::string& directory) {
  std::vector<std::string> names;
  DirectoryReader reader;
  if (!reader.Open(directory)) return names;
  std::string name;
  while (reader.Next(&name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The temporary directory as the program spells paths: '/' separators.
std::string Slashed(const TempDir& dir) {
  std::string s = dir.str();
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

void WriteText(const std::string& path, const std::string& text) {
  FileHandle f = CreateTruncate(path);
  ASSERT_NE(f, kNoFile) << path;
  ASSERT_TRUE(WriteBytes(f, text.data(), static_cast<uint32_t>(text.size())));
  CloseFile(f);
}

std::string ReadText(const std::string& path) {
  std::string text;
  FileHandle f = OpenRead(path);
  if (f == kNoFile) return "<cannot open>";
  char buffer[256];
  int64_t n;
  while ((n = ReadBytes(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  CloseFile(f);
  return text;
}

TEST(Win32WideText, Utf8AndUtf16RoundTrip) {
  struct Case {
    const char* utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"plain/a.txt", L"plain/a.txt"},
      {"caf\xC3\xA9", L"caf\u00E9"},                   // two-byte sequence
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", L"\u65E5\u672C.txt"},  // three-byte sequences
      {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},  // a surrogate pair
  };
  for (const Case& c : cases) {
    std::wstring wide;
    ASSERT_TRUE(win32::ToWide(c.utf8, &wide)) << c.utf8;
    EXPECT_EQ(wide, c.utf16) << c.utf8;
    EXPECT_EQ(win32::ToUtf8(wide), c.utf8);
  }
}

TEST(Win32WideText, OddInputs) {
  std::wstring wide;
  // Not UTF-8: taken in the system code page, one character per byte here.
  ASSERT_TRUE(win32::ToWide("caf\xE9", &wide));
  EXPECT_EQ(wide.size(), 4u);
  EXPECT_EQ(wide.substr(0, 3), L"caf");
  // A NUL inside a name would cut it short at the API: refused.
  EXPECT_FALSE(win32::ToWide(std::string("a\0b", 3), &wide));
  // An unpaired surrogate from the system becomes U+FFFD.
  const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b'};
  EXPECT_EQ(win32::ToUtf8(lone, 3), "a\xEF\xBF\xBD" "b");
}

TEST(Win32WideText, LongPathsGetTheExtendedPrefix) {
  std::wstring wide;
  ASSERT_TRUE(win32::ToWidePath("d/short.txt", &wide));
  EXPECT_EQ(wide, L"d/short.txt");
  const std::string deep = "C:/" + std::string(150, 'a') + "/./" + std::string(150, 'b') + "/../x.txt";
  ASSERT_TRUE(win32::ToWidePath(deep, &wide));
  EXPECT_EQ(wide, L"\\\\?\\C:\\" + std::wstring(150, L'a') + L"\\x.txt");
  const std::string unc = "//server/share/" + std::string(300, 'c');
  ASSERT_TRUE(win32::ToWidePath(unc, &wide));
  EXPECT_EQ(wide, L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'c'));
}

TEST(Win32Files, Utf8NamesReachTheFileSystem) {
  TempDir dir;
  const std::string base = Slashed(dir);
  const std::string name = "\xC3\xBC\xE6\x97\xA5 x.txt";  // "ü日 x.txt"
  WriteText(base + "/" + name, "data");
  EXPECT_EQ(List(base), (std::vector<std::string>{".", "..", name}));
  PathStatus st;
  ASSERT_TRUE(GetPathStatus(base + "/" + name, &st));
  EXPECT_EQ(st.kind, PathKind::File);
  EXPECT_EQ(st.size, 4u);
  // The same file as the system names it.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / std::filesystem::path(L"\u00FC\u65E5 x.txt")));
}

TEST(Win32Files, BackslashesAndDriveRelativeForms) {
  TempDir dir;
  const std::string base = Slashed(dir);
  MakeDirectory(base + "\\sub");
  WriteText(base + "\\sub\\a.txt", "abc");
  EXPECT_EQ(ReadText(base + "/sub/a.txt"), "abc");
  EXPECT_EQ(List(base + "\\sub"), (std::vector<std::string>{".", "..", "a.txt"}));
  EXPECT_EQ(List(base + "/sub/"), (std::vector<std::string>{".", "..", "a.txt"}));

  // "X:name" is relative to the current directory of drive X.
  ASSERT_GE(base.size(), 2u);
  ASSERT_EQ(base[1], ':');
  const std::string drive = base.substr(0, 2);
  test::ScopedCurrentDir inside(dir.path() / "sub");
  EXPECT_EQ(ReadText(drive + "a.txt"), "abc");
  EXPECT_TRUE(Contains(List(drive + "."), "a.txt"));
  EXPECT_TRUE(Contains(List(drive + "./"), "a.txt"));
  EXPECT_TRUE(Contains(List(""), "a.txt"));
  EXPECT_TRUE(Contains(List(drive + ".."), "sub"));
  PathStatus st;
  ASSERT_TRUE(GetPathStatus(drive + ".", &st));
  EXPECT_EQ(st.kind, PathKind::Directory);
  // A leading '/' is the root of the current drive.
  ASSERT_TRUE(GetPathStatus("/", &st));
  EXPECT_EQ(st.kind, PathKind::Directory);
  EXPECT_FALSE(List("/").empty());
}

TEST(Win32Files, PathsBeyondTheClassicLimit) {
  TempDir dir;
  std::string path = Slashed(dir);
  const std::string part(60, 'p');
  for (int i = 0; i < 6; ++i) {
    path += "/" + part;
    MakeDirectory(path);
  }
  ASSERT_GT(path.size(), 300u);
  const std::string file = path + "/deep.bin";
  WriteText(file, "deep");
  EXPECT_EQ(ReadText(file), "deep");
  PathStatus st;
  ASSERT_TRUE(GetPathStatus(file, &st));
  EXPECT_EQ(st.kind, PathKind::File);
  EXPECT_EQ(st.size, 4u);
  EXPECT_TRUE(Contains(List(path), "deep.bin"));
  // The temporary directory's own cleanup does not reach that deep: remove
  // the chain here, innermost first, through the extended form.
  std::wstring wide;
  ASSERT_TRUE(win32::ToWidePath(file, &wide));
  EXPECT_TRUE(::DeleteFileW(wide.c_str()));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(win32::ToWidePath(path, &wide));
    EXPECT_TRUE(::RemoveDirectoryW(wide.c_str())) << i;
    path.resize(path.size() - part.size() - 1);
  }
}

TEST(Win32Files, DirectoryIdentity) {
  TempDir dir;
  const std::string base = Slashed(dir);
  MakeDirectory(base + "/one");
  MakeDirectory(base + "/two");
  PathStatus one, oneAgain, two;
  ASSERT_TRUE(GetPathStatus(base + "/one", &one));
  ASSERT_TRUE(GetPathStatus(base + "\\two\\..\\one", &oneAgain));
  ASSERT_TRUE(GetPathStatus(base + "/two", &two));
  EXPECT_EQ(one.kind, PathKind::Directory);
  EXPECT_EQ(one.device, oneAgain.device);
  EXPECT_EQ(one.node, oneAgain.node);
  EXPECT_FALSE(one.device == two.device && one.node == two.node);
  // A directory cannot be opened as a file, nor a file enumerated.
  EXPECT_EQ(OpenRead(base + "/one"), kNoFile);
  WriteText(base + "/f.txt", "x");
  DirectoryReader reader;
  EXPECT_FALSE(reader.Open(base + "/f.txt"));
}

TEST(Win32Files, DeviceNamesAreNotFiles) {
  // An archive entry named like a device must not reach the console or a port.
  EXPECT_EQ(OpenRead("NUL"), kNoFile);
  EXPECT_EQ(CreateTruncate("NUL"), kNoFile);
  EXPECT_EQ(OpenReadWrite("CON"), kNoFile);
}

TEST(Win32Files, NothingIsCreatedInAnAlternateDataStream) {
  TempDir dir;
  const std::string base = Slashed(dir);
  WriteText(base + "/a", "plain");
  EXPECT_EQ(CreateTruncate(base + "/a:b.txt"), kNoFile);
  EXPECT_EQ(CreateTruncate(base + "/x:y/z.txt"), kNoFile);
  MakeDirectory(base + "/d:e");
  EXPECT_EQ(ReadText(base + "/a"), "plain");
  EXPECT_EQ(List(base), (std::vector<std::string>{".", "..", "a"}));
  // The drive colon, also in the extended form, is fine.
  std::wstring wide;
  ASSERT_TRUE(win32::ToWidePath(base + "/" + std::string(250, 'n'), &wide));
  const std::string extended = win32::ToUtf8(wide);
  ASSERT_EQ(extended.substr(0, 4), "\\\\?\\");
  FileHandle f = CreateTruncate(extended);
  ASSERT_NE(f, kNoFile);
  CloseFile(f);
  EXPECT_TRUE(::DeleteFileW(wide.c_str()));
}

TEST(Win32Files, TruncatesHiddenFilesAndKeepsThePositionOnResize) {
  TempDir dir;
  const std::string path = Slashed(dir) + "/hidden.bin";
  WriteText(path, "old contents");
  std::wstring wide;
  ASSERT_TRUE(win32::ToWide(path, &wide));
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  FileHandle f = CreateTruncate(path);
  ASSERT_NE(f, kNoFile);
  EXPECT_EQ(Seek(f, 0, SeekFrom::End), 0);
  ASSERT_TRUE(WriteBytes(f, "0123456789", 10));
  EXPECT_EQ(Seek(f, 4, SeekFrom::Begin), 4);
  ASSERT_TRUE(SetSize(f, 6));
  EXPECT_EQ(Tell(f), 4);
  char c[4] = {};
  EXPECT_EQ(ReadBytes(f, c, 4), 2);
  EXPECT_EQ(std::string(c, 2), "45");
  EXPECT_EQ(Seek(f, -1, SeekFrom::Begin), -1);
  EXPECT_EQ(Tell(f), 6);
  CloseFile(f);
  (void)::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Reparse points in a name being created: a symbolic link at the file's own
// place is removed and replaced, a directory part that is one (or a plain
// file) stops the creation. Needs a system that makes symbolic links for an
// unprivileged process (developer mode, or an emulator that makes them).
TEST(Win32Files, OutputTreeStopsAtReparsePoints) {
  TempDir dir;
  const std::string base = Slashed(dir);
  MakeDirectory(base + "/out");
  MakeDirectory(base + "/elsewhere");
  WriteText(base + "/elsewhere/target.txt", "outside");
  WriteText(base + "/out/plain", "a file");
  std::wstring dirLink, fileLink, dirTarget, fileTarget;
  ASSERT_TRUE(win32::ToWidePath(base + "/out/dlink", &dirLink));
  ASSERT_TRUE(win32::ToWidePath(base + "/out/flink.txt", &fileLink));
  ASSERT_TRUE(win32::ToWidePath(base + "/elsewhere", &dirTarget));
  ASSERT_TRUE(win32::ToWidePath(base + "/elsewhere/target.txt", &fileTarget));
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  auto isLink = [](const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  const bool links =
      ::CreateSymbolicLinkW(dirLink.c_str(), dirTarget.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
      ::CreateSymbolicLinkW(fileLink.c_str(), fileTarget.c_str(), kUnprivileged) && isLink(dirLink) &&
      isLink(fileLink);
  OutputTree tree(base + "/out");
  auto create = [&](const std::string& name) {
    OutputTree::NewFile file;
    const TreeOutcome begun = tree.BeginFile(name, &file);
    if (begun != TreeOutcome::Done) return begun;
    EXPECT_TRUE(WriteBytes(file.file, "new", 3));
    return tree.CommitFile(&file, EntryAttributes());
  };
  EXPECT_EQ(create("plain/x.txt"), TreeOutcome::LinkOnTheWay);
  EXPECT_EQ(create("new\\deeper/f.txt"), TreeOutcome::Done);
  EXPECT_EQ(create("new"), TreeOutcome::NotAFile);
  if (!links) GTEST_SKIP() << "no symbolic links can be made here";
  EXPECT_EQ(create("dlink/target.txt"), TreeOutcome::LinkOnTheWay);
  EXPECT_EQ(create("flink.txt"), TreeOutcome::Done);
  EXPECT_FALSE(isLink(fileLink));
  EXPECT_EQ(test::ReadFileText(base + "/elsewhere/target.txt"), "outside");
}

TEST(Win32Process, ArgumentsAndClock) {
  int argc = 0;
  char** argv = nullptr;
  GetArguments(&argc, &argv);
  ASSERT_NE(argv, nullptr);
  EXPECT_EQ(argc, __argc);
  EXPECT_EQ(argv[argc], nullptr);
  EXPECT_NE(std::string(argv[0]).find("nza_tests"), std::string::npos);
  const uint64_t a = ClockMilliseconds();
  ::Sleep(30);
  EXPECT_GE(ClockMilliseconds() - a, 15u);
}

}  // namespace
}  // namespace nza::platform
