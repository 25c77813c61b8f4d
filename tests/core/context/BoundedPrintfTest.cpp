// The bounded formatting helper.
#include "core/context/BoundedPrintf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// Checks that output stops at the smaller of size and limit, terminator included (limit 7 leaves
// six characters), while the result stays the untruncated length, 10.
TEST(BoundedSnprintf, LimitAndSizeBoundTheWrite) {
  struct Case {
    size_t limit;
    const char* expected;
  } cases[] = {{7, "abcdef"}, {8, "abcdefg"}, {20, "abcdefg"}, {1, ""}};
  for (const Case& c : cases) {
    // The ninth byte lies beyond the size passed and serves as a guard.
    char buffer[9];
    std::memset(buffer, 'X', sizeof buffer);
    int n = boundedSnprintf(buffer, 8, c.limit, "%s", "abcdefghij");
    EXPECT_EQ(n, 10);
    EXPECT_STREQ(buffer, c.expected) << c.limit;
    EXPECT_EQ(buffer[8], 'X') << "wrote past the buffer with limit " << c.limit;
  }
}

}  // namespace
}  // namespace qa
