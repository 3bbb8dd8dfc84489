/*
 * Checks that getLibVersion(), called with C linkage, reports 3.0.0.
 */
#include <gtest/gtest.h>

extern "C" const char* getLibVersion();

TEST(FrameworkLibrary, ReportsItsVersion) { EXPECT_STREQ(getLibVersion(), "3.0.0"); }
