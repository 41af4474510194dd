/*
 * Checks that values round-trip through set, read and unset, that an empty value still counts as
 * set, that an unset name reads as no value and as empty text, and that an empty name or one
 * containing '=' is refused.
 */
#include <gtest/gtest.h>

#include "KSEnvironment.h"

using namespace ksrtl;

TEST(KSEnvironment, SetReadAndUnset) {
  const std::string name = "KS_ENVIRONMENT_TEST";
  ASSERT_TRUE(SetEnvironmentVariable(name, "a=b"));
  EXPECT_EQ(GetEnvironmentVariable(name), "a=b");
  ASSERT_TRUE(SetEnvironmentVariable(name, ""));
  EXPECT_EQ(GetEnvironmentVariable(name), "");
  ASSERT_TRUE(UnsetEnvironmentVariable(name));
  EXPECT_FALSE(GetEnvironmentVariable(name).has_value());
  EXPECT_EQ(EnvironmentText(name), "");
  EXPECT_FALSE(SetEnvironmentVariable("A=B", "x"));
  EXPECT_FALSE(SetEnvironmentVariable("", "x"));
}
