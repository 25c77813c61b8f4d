//===- platform/gpu/Tessellator.h - The fixed-function tessellator --------===//
//
// Subdivides one patch's domain by its tessellation levels as GL's
// primitive generator does: the levels are clamped and rounded by the
// spacing (equal: up to an integer; fractional odd and even: up to the
// next odd or even integer, with n - 2 segments of 1 / f and two shorter
// ones of equal length placed symmetrically about the edge's middle), the
// outer edges are subdivided by the outer levels and the inside by the
// inner levels into concentric rings, and the area between two rings is
// filled with triangles. Quads and triangles whose inner level rounds to
// 1 while some outer level does not take the inner level as 1 + epsilon.
// Isolines are lines at v = j / n (j < n, n the first outer level, always
// equal spacing), each subdivided by the second outer level. A patch with
// an outer level that is not above 0 (or not a number) is discarded.
//
// Domain points are (u, v, w): quads and isolines leave w at 0, triangle
// points are barycentric. Triangles are ordered clockwise or
// counter-clockwise as the output topology asks, in the GPU's domain
// plane, whose v grows downwards: its clockwise is counter-clockwise in
// GL's (u, v) plane.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_TESSELLATOR_H
#define QA_PLATFORM_GPU_TESSELLATOR_H

#include <array>
#include <cstdint>
#include <vector>

namespace qa::gpu {

/// The tessellator command's codes.
enum class TessDomain : uint8_t { Quad = 0, Triangle = 1, Isoline = 2 };
enum class TessSpacing : uint8_t { Equal = 0, FractionalOdd = 1, FractionalEven = 2 };
enum class TessOutput : uint8_t { Points = 0, Lines = 1, TrianglesCw = 2, TrianglesCcw = 3 };

struct TessLevels {
  float outer[4] = {0, 0, 0, 0};
  float inner[2] = {0, 0};
};

/// What one patch tessellates into: its distinct domain points, and the
/// primitives (1, 2 or 3 indices each, by the output topology) over them.
struct TessPatch {
  std::vector<std::array<float, 3>> points;
  std::vector<uint32_t> indices;
  uint32_t verticesPerPrimitive = 3;
};

/// Tessellates one patch; the levels are clamped to \p maxLevel.
void tessellate(TessDomain Domain, TessSpacing Spacing, TessOutput Output, const TessLevels &Levels, float MaxLevel,
                TessPatch &Out);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_TESSELLATOR_H
