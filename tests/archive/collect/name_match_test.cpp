/*
 * Two tables of pattern and name pairs pin down how stored names are chosen. The first covers
 * wildcard matching by itself; the second covers selection, where a pattern without wildcards also
 * takes in whatever lies below a directory of that name. Rows are independent, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include "archive/collect/name_match.h"

namespace nza {
namespace {

TEST(MatchName, Examples) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*.bmp", "a/b/c.bmp", true}, {"d?t/*", "dat/x", true},  {"d\\t\\*", "d/t/x", false},
      {"*d\\t\\*", "d/t/x", true},  {"*", "x", true},          {"*", "", true},
      {"", "", true},               {"", "a", false},          {"a", "", false},
      {"abc", "abc", true},         {"abc", "abd", false},     {"ab", "abc", false},
      {"abc", "ab", false},         {"*.BMP", "x.bmp", false}, {"a**", "a", true},
      {"*.c", "x.c.h", false},      {"*a*b*c", "xaybzc", true}, {"*a*b*c", "xaybz", false},
      {"*/x", "a\\x", true},        {"*\\x", "a/x", true},     {"a/*", "a\\x", false},
      {"*?", "", false},            {"*?", "q", true},         {"?*", "", false},
      {"*x*", "abxcd", true},       {"*ab", "aab", true},      {"dir/*.txt", "dir/sub/a.txt", true},
  };
  // EXPECT_EQ keeps the loop going after a mismatch, so one run reports every failing pair.
  for (const Case& c : cases) EXPECT_EQ(MatchName(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(SelectsName, APatternNamingAStoredDirectorySelectsEverythingBelowIt) {
  struct Case {
    const char* pattern;
    const char* name;
    bool selected;
  };
  // A directory prefix may use either separator and may end in one, but an empty pattern does not
  // act as the root.
  const std::vector<Case> cases = {
      {"home/Documents", "home/Documents/a.txt", true},
      {"home/Documents", "home/Documents/sub/b.txt", true},
      {"home/Documents/", "home/Documents/a.txt", true},
      {"home\\Documents", "home/Documents/a.txt", true},
      {"home", "home/Documents/a.txt", true},
      {"home/Documents", "home/Documents", true},          // the name itself, as before
      {"home/Doc", "home/Documents/a.txt", false},         // a directory is a whole component
      {"home/Documents", "home/Documents.txt", false},
      {"Home", "home/a.txt", false},                       // case counts
      {"*.txt", "notes.txt/inner.bin", false},             // wildcards keep their meaning alone
      {"h?me", "home/a.txt", false},
      {"", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectsName(c.pattern, c.name), c.selected) << c.pattern << " ~ " << c.name;
}

}  // namespace
}  // namespace nza
