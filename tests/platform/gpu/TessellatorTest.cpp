// The primitive generator's edge subdivision, seen through isolines in
// point mode (one line at v = 0, subdivided by the second outer level):
// the segment count by GL's clamping and rounding for each spacing (odd
// spacing up to the maximum level less one), equal segments for
// equal spacing and for a fractional level that is already the rounded
// count, and otherwise n - 2 equal segments and two equal shorter ones
// placed symmetrically, shorter the further the level lies below n. A
// patch with an outer level that is not above 0 is discarded.
#include "platform/gpu/Tessellator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qa::test {
namespace {

using gpu::TessSpacing;

/// The segment lengths along the line at v = 0, in u order.
std::vector<double> isolineSegments(TessSpacing Spacing, float Level) {
  gpu::TessLevels Levels;
  Levels.outer[0] = 1;
  Levels.outer[1] = Level;
  gpu::TessPatch Patch;
  gpu::tessellate(gpu::TessDomain::Isoline, Spacing, gpu::TessOutput::Points, Levels, 64, Patch);
  std::vector<double> U;
  for (const auto &P : Patch.points)
    U.push_back(P[0]);
  std::sort(U.begin(), U.end());
  std::vector<double> Lengths;
  for (size_t I = 1; I < U.size(); ++I)
    Lengths.push_back(U[I] - U[I - 1]);
  return Lengths;
}

TEST(Tessellator, EdgesSubdivideByTheSpacingsRounding) {
  struct Case {
    TessSpacing Spacing;
    float Level;
    size_t Segments;
    bool Equal;
  };
  const Case Cases[] = {
      {TessSpacing::Equal, 3.2f, 4, true},          {TessSpacing::Equal, 0.3f, 1, true},
      {TessSpacing::FractionalOdd, 3.0f, 3, true},  {TessSpacing::FractionalOdd, 3.5f, 5, false},
      {TessSpacing::FractionalOdd, 0.5f, 1, true},  {TessSpacing::FractionalOdd, 63.5f, 63, true},
      {TessSpacing::FractionalEven, 4.0f, 4, true}, {TessSpacing::FractionalEven, 2.4f, 4, false},
      {TessSpacing::FractionalEven, 1.0f, 2, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << "spacing " << int(C.Spacing) << " level " << C.Level);
    const std::vector<double> L = isolineSegments(C.Spacing, C.Level);
    ASSERT_EQ(L.size(), C.Segments);
    double Total = 0;
    for (double Length : L)
      Total += Length;
    EXPECT_NEAR(Total, 1.0, 1e-6);
    for (size_t I = 0; I < L.size(); ++I)
      EXPECT_NEAR(L[I], L[L.size() - 1 - I], 1e-6) << "segment " << I << " against its mirror";
    std::vector<double> Sorted = L;
    std::sort(Sorted.begin(), Sorted.end());
    if (C.Equal) {
      EXPECT_NEAR(Sorted.front(), Sorted.back(), 1e-6);
      continue;
    }
    // Two equal short segments, the rest equal and longer.
    EXPECT_NEAR(Sorted[0], Sorted[1], 1e-6);
    EXPECT_LT(Sorted[1], Sorted[2] - 1e-6);
    EXPECT_NEAR(Sorted[2], Sorted.back(), 1e-6);
  }
}

TEST(Tessellator, ShortSegmentsShrinkAsTheLevelFallsBelowItsCount) {
  // Levels 4.9 to 3.1 all round to five segments (odd spacing).
  double Previous = 1;
  for (float Level : {4.9f, 4.5f, 4.0f, 3.5f, 3.1f}) {
    SCOPED_TRACE(::testing::Message() << "level " << Level);
    const std::vector<double> L = isolineSegments(TessSpacing::FractionalOdd, Level);
    ASSERT_EQ(L.size(), 5u);
    const double Short = *std::min_element(L.begin(), L.end());
    EXPECT_LT(Short, Previous);
    Previous = Short;
  }
}

TEST(Tessellator, APatchWithAnOuterLevelNotAboveZeroIsDiscarded) {
  struct Case {
    gpu::TessDomain Domain;
    unsigned Level;
    float Value;
  };
  const Case Cases[] = {
      {gpu::TessDomain::Quad, 3, 0.0f},
      {gpu::TessDomain::Triangle, 2, -1.0f},
      {gpu::TessDomain::Isoline, 1, std::nanf("")},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << "domain " << int(C.Domain) << " outer level " << C.Level);
    gpu::TessLevels Levels;
    std::fill(std::begin(Levels.outer), std::end(Levels.outer), 2.0f);
    std::fill(std::begin(Levels.inner), std::end(Levels.inner), 2.0f);
    Levels.outer[C.Level] = C.Value;
    gpu::TessPatch Patch;
    gpu::tessellate(C.Domain, TessSpacing::Equal, gpu::TessOutput::TrianglesCcw, Levels, 64, Patch);
    EXPECT_TRUE(Patch.points.empty());
    EXPECT_TRUE(Patch.indices.empty());
  }
}

} // namespace
} // namespace qa::test
