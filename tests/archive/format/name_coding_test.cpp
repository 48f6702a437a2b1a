/*
 * Checks the way a file name takes into an entry and out again: stripped of drive, root and parent
 * parts, front-coded against the name before it, then expanded. Coded builds the expected fields,
 * so the tables spell out only the flag byte and the characters after it. FrontCode and ExpandName
 * must be given the same previous name, or the flag byte would refer to other characters. The last
 * test hands ExpandName fields that break a limit and expects kErrDamaged.
 */
#include <gtest/gtest.h>

#include "archive/format/archive_session.h"
#include "archive/format/stored_names.h"
#include "common/error_codes.h"
#include "tests/support/test_files.h"

namespace nza {
namespace {

using test::Bytes;

Bytes Coded(uint8_t flag, const std::string& rest) {
  Bytes b(rest.size() + 9, 0);  // flag, rest, zero byte, 7 filler bytes
  b[0] = flag;
  for (size_t i = 0; i < rest.size(); ++i) b[i + 1] = static_cast<uint8_t>(rest[i]);
  return b;
}

TEST(NameCoding, StoredNames) {
  // A drive is a single letter and a colon, so C:x loses two characters while ab:c stays whole. A
  // parent part further in goes too, along with the part it cancels: a/../b/c gives b/c.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:/./a.txt", "./a.txt"}, {"/x/y", "x/y"},  {"src/a.c", "src/a.c"}, {"../a", "a"},
      {"e:/d/t/x", "d/t/x"},     {"//\\x", "x"},   {"C:x", "x"},           {"a:", ""},
      {"x", "x"},                {"ab:c", "ab:c"},
      // Nothing of a stored name leads out of the directory it is extracted into.
      {"../../big.bin", "big.bin"}, {"./../x", "x"}, {"/../x", "x"}, {"a/../b/c", "b/c"},
      {"..\\x", "x"}, {"./a/./b", "./a/./b"}, {"...x/..y", "...x/..y"}, {"C:/../d/x", "d/x"},
  };
  for (const auto& [path, stored] : cases) EXPECT_EQ(ArchiveSession::StoredName(path), stored) << path;
}

TEST(NameCoding, LeadingPartsThatLeadOut) {
  struct Case {
    std::string name;
    bool inner;
    std::string rest;
    uint32_t removed;
  };
  // A leading ./ goes only when a parent part follows it: ./../x becomes x, but ./x stays. The
  // bits add up, so C:\..\x reports drive, root and parent together.
  const std::vector<Case> cases = {
      {"../x", false, "x", kRemovedParent},
      {"../../a/b", false, "a/b", kRemovedParent},
      {"/etc/x", false, "etc/x", kRemovedRoot},
      {"C:\\..\\x", false, "x", kRemovedDrive | kRemovedRoot | kRemovedParent},
      {"./../x", false, "x", kRemovedParent},
      {"./x", false, "./x", 0},
      {"a/../x", false, "a/../x", 0},  // only with inner
      {"a/../x", true, "x", kRemovedInner},
      {"../a/../x", true, "x", kRemovedParent | kRemovedInner},
      {"..", false, "", kRemovedParent},
  };
  for (const Case& c : cases) {
    // Starts with bits set, so a case that expects 0 fails if the function leaves the value alone.
    uint32_t removed = 0xFF;
    EXPECT_EQ(WithoutOutsideParts(c.name, c.inner, &removed), c.rest) << c.name;
    EXPECT_EQ(removed, c.removed) << c.name;
  }
}

TEST(NameCoding, FrontCodeExamples) {
  struct Case {
    std::string previous, name;
    Bytes coded;
  };
  // The flag's low seven bits count the characters shared with the start of the previous name;
  // 0x80 says that its extension is shared too. After dir/a.txt, dir/b.txt shares dir/ (4) and
  // .txt, which gives 0x84 and leaves b. Where the prefix covers the whole name, as with 0x09, the
  // extension bit stays clear.
  const std::vector<Case> cases = {
      {"", "dir/a.txt", Coded(0x00, "dir/a.txt")},
      {"dir/a.txt", "dir/b.txt", Coded(0x84, "b")},
      {"dir/b.txt", "dir/b.txt2", Coded(0x09, "2")},
      {"dir/b.txt", "dir/b.txt", Coded(0x09, "")},
      {"a/b.bmp", "a/c.bmp", Coded(0x82, "c")},
      {"a/c.bmp", "x.bmp", Coded(0x80, "x")},
      {"ab.c", "ab.c", Coded(0x04, "")},
      {"abc", "abd", Coded(0x02, "d")},
      {"readme", "makefile", Coded(0x00, "makefile")},  // same last letter, no '.'
      {"x.tar.gz", "y.tar.gz", Coded(0x80, "y.tar")},     // only the last extension is shared
      {"a.c", "b", Coded(0x00, "b")},
      {"abc.d", "ab", Coded(0x02, "")},
  };
  for (const Case& c : cases) {
    const Bytes coded = ArchiveSession::FrontCode(c.name, c.previous);
    EXPECT_EQ(coded, c.coded) << c.previous << " -> " << c.name;
    std::string back;
    ASSERT_EQ(ArchiveSession::ExpandName(coded.data(), static_cast<uint32_t>(coded.size()), c.previous, &back),
              kOk);
    EXPECT_EQ(back, c.name);
  }
  // nameLength = 9 + rest for the worked examples.
  EXPECT_EQ(ArchiveSession::FrontCode("dir/a.txt", "").size(), 18u);
  EXPECT_EQ(ArchiveSession::FrontCode("dir/b.txt", "dir/b.txt").size(), 9u);
}

TEST(NameCoding, PrefixStopsAt127) {
  // The names agree for 201 characters, but seven bits count no further than 127. Of the 208
  // characters, 127 and the 4 of .dat drop out, so 77 are stored in a field of 86 bytes.
  const std::string common(200, 'p');
  const std::string previous = common + "/one.dat";
  const std::string name = common + "/two.dat";
  const Bytes coded = ArchiveSession::FrontCode(name, previous);
  EXPECT_EQ(coded[0], 0x80 | 127);
  EXPECT_EQ(coded.size(), 9u + (name.size() - 127 - 4));
  std::string back;
  ASSERT_EQ(ArchiveSession::ExpandName(coded.data(), static_cast<uint32_t>(coded.size()), previous, &back), kOk);
  EXPECT_EQ(back, name);
}

TEST(NameCoding, ExpandNameRejectsWhatBreaksTheLimits) {
  struct Case {
    const char* what;
    Bytes coded;
    std::string previous;
  };
  const std::string longName(259, 'n');
  Bytes tooLong = Coded(0x00, longName + "x");  // 260 characters, 269 bytes
  // The field is only 149 bytes long, so the decoded length, 267, needs a check of its own.
  Bytes longByPrefix = Coded(0x7F, std::string(140, 'y'));  // 127 + 140 > 259
  // The previous name lends a dot and 20 letters: 250 + 21 = 271 characters.
  Bytes longByExtension = Coded(0x80, std::string(250, 'z'));
  const std::vector<Case> cases = {
      {"empty field", Bytes{}, ""},
      {"flag byte only", Bytes{0x00}, ""},
      {"no terminating zero", Bytes{0x00, 'a', 'b', 'c'}, ""},
      {"prefix past previous", Coded(0x05, "x"), "abcd"},
      {"shared extension without a dot", Coded(0x80, "x"), "abcd"},
      {"shared extension, empty previous", Coded(0x80, "x"), ""},
      {"over 268 bytes", tooLong, ""},
      {"decoded over 259 by prefix", longByPrefix, std::string(127, 'p')},
      {"decoded over 259 by extension", longByExtension, "a." + std::string(20, 'e')},
  };
  for (const Case& c : cases) {
    std::string name = "unchanged?";
    EXPECT_EQ(ArchiveSession::ExpandName(c.coded.data(), static_cast<uint32_t>(c.coded.size()), c.previous, &name),
              kErrDamaged)
        << c.what;
  }
  // Exactly at the limits is fine; the filler may be missing.
  std::string name;
  Bytes atLimit = Coded(0x00, longName);
  EXPECT_EQ(atLimit.size(), 268u);
  EXPECT_EQ(ArchiveSession::ExpandName(atLimit.data(), 268, "", &name), kOk);
  EXPECT_EQ(name, longName);
  const Bytes shortField{0x00, 'a', 0};
  EXPECT_EQ(ArchiveSession::ExpandName(shortField.data(), 3, "", &name), kOk);
  EXPECT_EQ(name, "a");
}

}  // namespace
}  // namespace nza
