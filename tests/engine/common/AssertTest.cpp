#include "engine/common/Assert.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

#ifdef NDEBUG

TEST(TesAssert, IsCompiledAwayInTheOptimisedTree) {
  // The condition is not evaluated at all, so a broken one costs nothing.
  int evaluated = 0;
  TES_ASSERT(++evaluated == 5);
  EXPECT_EQ(evaluated, 0);
}

#else

TEST(TesAssert, ABrokenInvariantAbortsNamingItsConditionAndPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TES_ASSERT(1 + 1 == 3), "AssertTest.cpp:[0-9]+: engine invariant broken: 1 \\+ 1 == 3");
  int evaluated = 0;
  TES_ASSERT(++evaluated == 1);
  EXPECT_EQ(evaluated, 1);
}

#endif

}  // namespace
}  // namespace engine
