#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "KSRandom.h"

using namespace ksrtl;

// Every byte asked for is filled, to the last of an odd count, and no two numbers repeat.
TEST(KSRandom, FillsWholeBuffersAndDiffersEachCall) {
  std::string bytes(4099, '\0');
  RandomBytes(bytes.data(), bytes.size());
  EXPECT_NE(bytes.substr(bytes.size() - 9), std::string(9, '\0'));
  EXPECT_LT(std::count(bytes.begin(), bytes.end(), '\0'), 100);
  std::set<uint64_t> numbers;
  for (int i = 0; i < 100; ++i) numbers.insert(RandomNumber());
  EXPECT_EQ(numbers.size(), 100u);
}
