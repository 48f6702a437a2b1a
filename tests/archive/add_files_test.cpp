/*
 * Checks how a block's dictionary size is fitted to its input, and what adding and extracting
 * return on a session that was never opened.
 */
#include <gtest/gtest.h>

#include "archive/drivers.h"
#include "common/error_codes.h"
#include "tests/archive/test_files.h"

namespace nza {
namespace {

TEST(AddFiles, BlockDictionaryIsComparedIn64Bits) {
  struct Case {
    uint32_t requested;
    uint64_t raw;
    uint32_t dict;
  };
  // The expected size is raw + 1024, capped at requested: 0x7C00 reaches 0x8000 exactly, 0x7BFF
  // ends one short.
  const std::vector<Case> cases = {
      {0x2000000, 30, 1054},
      {0x2000000, 100, 1124},
      {0x2000000, 0, 1024},
      {0x2000000, 3ull << 30, 0x2000000},
      {0x2000000, 0xFFFFFC00ull, 0x2000000},  // raw + 1024 wraps to 0 in 32 bits
      {0x8000, 0x7C00, 0x8000},
      {0x8000, 0x7BFF, 0x7FFF},
      {0x20000000, 1ull << 40, 0x20000000},
  };
  for (const Case& c : cases) EXPECT_EQ(FitDictionary(c.requested, c.raw), c.dict) << c.raw;
}

TEST(AddFiles, NothingCollectedWritesNothing) {
  test::TempDir dir;
  ArchiveSession closed;
  // An empty collection gives 0 even on a closed session; only with a file to add does kErrNotOpen
  // appear.
  EXPECT_EQ(AddFiles(closed, {dir / "nothing*"}, true), 0);
  test::WriteFileText(dir / "f.txt", "data");
  EXPECT_EQ(AddFiles(closed, {dir / "f.txt"}, false), kErrNotOpen);
  EXPECT_EQ(ExtractFiles(closed, {"*"}, "", true), kErrNotOpen);
}

}  // namespace
}  // namespace nza
