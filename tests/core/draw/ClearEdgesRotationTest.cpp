// The clear rectangle of a surface stored turned: each quarter turn moves
// the edges as the stored image lies, on a 100 x 50 surface.
#include "core/draw/ClearEngine.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

TEST(ClearEdgesRotation, EachQuarterTurnMovesTheEdges) {
  struct Case {
    int32_t rotation;
    ClearEdges in, out;
  };
  const Case cases[] = {
      {2, {0, 10, 0, 10}, {90, 100, 40, 50}},
      {0, {2, 10, 0, 4}, {2, 10, 0, 4}},
      {1, {2, 10, 0, 4}, {0, 4, 90, 98}},
      {2, {2, 10, 0, 4}, {90, 98, 46, 50}},
      {3, {2, 10, 0, 4}, {46, 50, 2, 10}},
      {5, {2, 10, 0, 4}, {2, 10, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    const ClearEdges got = rotatedClearEdges(c.rotation, 100, 50, c.in);
    EXPECT_EQ(got.x0, c.out.x0);
    EXPECT_EQ(got.x1, c.out.x1);
    EXPECT_EQ(got.y0, c.out.y0);
    EXPECT_EQ(got.y1, c.out.y1);
  }
}

} // namespace
} // namespace qa
