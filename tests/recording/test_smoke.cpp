/*
 * Shows that the test binary builds, links and starts.
 */
#include <gtest/gtest.h>
TEST(Build, Runs) { EXPECT_EQ(1 + 1, 2); }
