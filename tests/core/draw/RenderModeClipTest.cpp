// The CPU clippers of the selection and feedback capture, on captured
// vertices written here: what survives the view volume and extra planes,
// in which order, with which interpolated outputs, and that a vertex
// behind the eye is never mirrored into the view volume.
#include "core/draw/RenderModeCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace qa {
namespace {

using Floats = std::vector<float>;

ClipPlaneSet viewVolumeAnd(const std::vector<std::array<float, 4>>& extra) {
  ClipPlaneSet set{};
  const float volume[6][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
  std::memcpy(set.planes, volume, sizeof volume);
  set.count = 6;
  for (const auto& p : extra)
    std::memcpy(set.planes[set.count++], p.data(), sizeof(float) * 4);
  return set;
}

/// The first \p n clipper vertices' first \p outputs outputs.
Floats scratchVertices(const float* scratch, uint32_t n, uint32_t outputs) {
  Floats out;
  for (uint32_t i = 0; i < n; ++i)
    out.insert(out.end(), scratch + i * kClipVertexFloats, scratch + i * kClipVertexFloats + 4 * outputs);
  return out;
}

void expectFloats(const Floats& got, const Floats& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-6f) << "float " << i;
}

struct TriangleClipCase {
  const char* what;
  uint32_t outputs;
  Floats captured;
  std::vector<std::array<float, 4>> userPlanes;
  Floats kept;
};

class RenderModeTriangleClip : public ::testing::TestWithParam<TriangleClipCase> {};

TEST_P(RenderModeTriangleClip, KeepsTheInsideInBoundaryOrder) {
  const TriangleClipCase& c = GetParam();
  std::vector<float> scratch(kMaxClippedVertices * kClipVertexFloats);
  const uint32_t n = clipCapturedTriangle(c.captured.data(), scratch.data(), 0, 1, 2, viewVolumeAnd(c.userPlanes),
                                          c.outputs);
  EXPECT_EQ(n, c.kept.size() / (4 * c.outputs));
  expectFloats(scratchVertices(scratch.data(), n, c.outputs), c.kept);
}

// Cut points worked out by hand: the far plane z = w meets A-B and C-B
// halfway, and a cut vertex's colour is interpolated alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderModeTriangleClip,
    ::testing::Values(
        TriangleClipCase{"inside: unchanged, divided by w",
                         1,
                         {0, 0, 0, 2, 1, 0, 0, 2, 0, 1, 0, 2},
                         {},
                         {0, 0, 0, 1, 0.5f, 0, 0, 1, 0, 0.5f, 0, 1}},
        TriangleClipCase{"one vertex beyond the far plane: four",
                         2,
                         {0, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 2, 1, 0, 1, 0, 1, 0.5f, 0, 0, 1, 0, 0, 1, 1},
                         {},
                         {0, 0, 0, 1, 1, 0, 0, 1,           // A
                          0, 0.25f, 1, 1, 0.5f, 0.5f, 0, 1, // A-B at the far plane
                          0.25f, 0.25f, 1, 1, 0, 0.5f, 0.5f, 1, // C-B at the far plane
                          0.5f, 0, 0, 1, 0, 0, 1, 1}},      // C
        TriangleClipCase{"two vertices beyond the far plane: a triangle",
                         1,
                         {0, 0, 0, 1, 0, 0.5f, 2, 1, 0.5f, 0, 2, 1},
                         {},
                         {0, 0, 0, 1, 0, 0.25f, 1, 1, 0.25f, 0, 1, 1}},
        TriangleClipCase{"behind a user plane: nothing", 1, {0, 0, 0, 1, 0.5f, 0, 0, 1, 0, 0.5f, 0, 1},
                         {{{-1, 0, 0, -0.75f}}}, {}},
        // Divided first, these would land inside at z = 0.5.
        TriangleClipCase{"behind the eye: nothing", 1, {0, 0, -0.5f, -1, -0.5f, 0, -0.5f, -1, 0, -0.5f, -0.5f, -1},
                         {}, {}}));

TEST(RenderModeClip, PointsAndLinesAgainstTheViewVolume) {
  const ClipPlaneSet planes = viewVolumeAnd({});
  std::vector<float> scratch(kMaxClippedVertices * kClipVertexFloats);
  struct PointCase {
    const char* what;
    Floats captured;
    uint32_t kept;
  } const points[] = {
      {"on x = w", {2, 0, 0, 2}, 1},
      {"just beyond x = w", {2.001f, 0, 0, 2}, 0},
      {"behind the eye", {0, 0, 0, -1}, 0},
  };
  for (const PointCase& c : points)
    EXPECT_EQ(clipCapturedPoint(c.captured.data(), scratch.data(), 0, planes, 1), c.kept) << c.what;
  // x = w halfway along A-B, on A's side.
  const Floats line = {0, 0, 0, 1, 2, 0, 0, 1};
  ASSERT_EQ(clipCapturedLine(line.data(), scratch.data(), 0, 1, planes, 1), 2u);
  expectFloats(scratchVertices(scratch.data(), 2, 1), {0, 0, 0, 1, 1, 0, 0, 1});
  const Floats outside = {2, 0, 0, 1, 3, 0, 0, 1};
  EXPECT_EQ(clipCapturedLine(outside.data(), scratch.data(), 0, 1, planes, 1), 0u);
}

} // namespace
} // namespace qa
