// NZA_ASSERT: aborts with the condition's text where assertions are on, and
// does not even evaluate its condition where they are off (Release).
#include <gtest/gtest.h>

#include "common/assertions.h"

namespace nza {
namespace {

int Count(int* calls) { return ++*calls; }

TEST(Assertions, OnAbortOffCostNothing) {
  int calls = 0;
  NZA_ASSERT(Count(&calls) > 0);
#if NZA_ASSERTIONS
  EXPECT_EQ(calls, 1);
  EXPECT_DEATH(NZA_ASSERT(calls == 2), "internal check failed: calls == 2");
#else
  EXPECT_EQ(calls, 0) << "a Release assertion must not evaluate its condition";
#endif
}

}  // namespace
}  // namespace nza
