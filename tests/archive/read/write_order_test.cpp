// Which blocks of a threaded extraction must wait for earlier ones: those
// whose files meet (the same path, or one path a directory of the other),
// compared as the file system would compare them.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "archive/read/write_order.h"

namespace nza {
namespace {

using Blocks = std::vector<std::vector<std::string>>;
using Touched = std::vector<std::vector<uint32_t>>;

TEST(WriteOrder, BlocksWaitOnlyForTheEarlierBlocksTheirFilesMeet) {
  const struct {
    const char* what;
    bool foldCase;
    Blocks names;
    Touched expected;
  } cases[] = {
      {"siblings in a shared directory", false, {{"d/a", "d/b"}, {"d/c"}, {"e/a"}}, {{}, {}, {}}},
      {"the same name in the first and the last", false, {{"d/same"}, {"d/other"}, {"d/same"}}, {{}, {}, {0}}},
      {"a file where a later block has a directory", false, {{"d"}, {"d/x"}}, {{}, {0}}},
      {"a directory where a later block has a file", false, {{"a/b/c"}, {"x"}, {"a/b"}}, {{}, {}, {0}}},
      {"a name that is only a prefix", false, {{"ab"}, {"a/b"}, {"abc/d"}}, {{}, {}, {}}},
      {"either separator, empty and dot parts", false, {{"a\\b"}, {"a/./b"}, {"./a//b/"}}, {{}, {0}, {1}}},
      {"every earlier block that meets, once", false, {{"x", "y"}, {"y/z"}, {"x", "y"}}, {{}, {0}, {0, 1}}},
      {"letter case kept apart", false, {{"Read.ME"}, {"read.me"}}, {{}, {}}},
      {"letter case folded", true, {{"Read.ME"}, {"read.me"}, {"READ.ME/x"}}, {{}, {0}, {1}}},
      {"non-ASCII kept apart without folding", false, {{"caf\xc3\xa9"}, {"CAF\xc3\x89"}}, {{}, {}}},
      {"a name folding cannot tell meets every block", true, {{"a"}, {"caf\xc3\xa9"}, {"b"}}, {{}, {0}, {1}}},
      {"short aliases and trailing dots meet every block", true, {{"longname.txt"}, {"LONGNA~1.TXT"}, {"n."}},
       {{}, {0}, {1}}},
      {"only the latest writer of a name", false, {{"n"}, {"n"}, {"n"}, {"n"}}, {{}, {0}, {1}, {2}}},
      {"the blocks below a name since its latest writer", false, {{"d/a"}, {"d"}, {"d/b"}, {"d/c"}, {"d"}},
       {{}, {0}, {1}, {1}, {1, 2, 3}}},
      {"the same deep directory in one block", false, {{"a/b/c/x", "a/b/c/y", "a/b/z"}, {"a/b"}, {"a/b/c"}},
       {{}, {0}, {0, 1}}},
      {"after a block that meets every block, only that one", true, {{"a"}, {"b"}, {"c~1"}, {"a"}, {"d~2"}},
       {{}, {}, {0, 1}, {2}, {2, 3}}},
      {"no blocks", false, {}, {}},
  };
  for (const auto& c : cases) {
    NameRules rules;
    rules.foldCase = c.foldCase;
    EXPECT_EQ(EarlierBlocksTouched(c.names, rules), c.expected) << c.what;
  }
}

// What an archive repeats does not multiply what is kept: every block that
// writes one name (or one directory's files) waits for one block, or for
// those since the latest writer, so the waits grow with the blocks.
TEST(WriteOrder, RepeatedNamesKeepTheWaitsLinear) {
  for (const bool foldCase : {false, true}) {
    NameRules rules;
    rules.foldCase = foldCase;
    WriteOrder order(rules);
    size_t waits = 0;
    constexpr uint32_t kBlocks = 20000;
    for (uint32_t j = 0; j < kBlocks; ++j) {
      // One name every block writes, on a folding system a name folding
      // cannot tell every tenth block, and a directory every hundredth.
      std::vector<std::string> names{"same/name"};
      if (foldCase && j % 10 == 5) names.push_back("n~1");
      if (j % 100 == 99) names = {"same"};
      waits += order.Add(names).size();
    }
    EXPECT_LT(waits, 3 * kBlocks) << foldCase;
  }
}

}  // namespace
}  // namespace nza
