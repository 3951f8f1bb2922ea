/*
 * Exercises ORVEX_ASSERT with a failing condition, under the default report and an installed
 * procedure, and with a holding one.
 */
#include "base/assert.h"

#include <gtest/gtest.h>

TEST(Assert, FailureStatesTheInvariantAndStops) {
  EXPECT_DEATH(ORVEX_ASSERT(1 + 1 == 3, "transactions do not nest"),
               "assertion failed: transactions do not nest\nLocation: .*assert_test.cpp");
}

TEST(Assert, InstalledProcedureSeesPrefixMessageAndPlace) {
  EXPECT_DEATH(
      {
        base::set_assertion_failure([](const char *prefix, const char *message, const std::source_location &where) {
          fprintf(stderr, "handler[%s|%s|%u]", prefix, message, unsigned(where.line()));
        });
        ORVEX_ASSERT(false, "no open transaction");
      },
      "handler\\[assertion failed\\|no open transaction\\|[0-9]+\\]");
}

TEST(Assert, HoldingConditionDoesNothing) {
  int evaluated = 0;
  ORVEX_ASSERT(++evaluated == 1, "evaluated once");
  EXPECT_EQ(evaluated, 1);
}
