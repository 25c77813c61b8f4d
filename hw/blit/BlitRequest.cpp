//===- hw/blit/BlitRequest.cpp - The records of an internal blit ----------===//
#include "hw/blit/BlitRequest.h"

namespace qa {
namespace {

constexpr uint32_t kDepthBlitShaders[] = {2, 4, 8, 10, 12, 14, 21, 24, 27, 30, 33, 55, 56, 90};

/// How one coordinate of a cube direction is made: a constant +1 or -1, or
/// f(u) = 2u - 1 or g(u) = 2(1 - u) - 1 of the s or t coordinate of one of
/// the three vertices as they were before the call.
enum class CubeTerm : uint8_t { PlusOne, MinusOne, F, G };
struct CubeCoordinate {
  CubeTerm term;
  /// 0 s (srcX), 1 t (srcY).
  uint8_t axis;
  uint8_t vertex;
};
constexpr CubeCoordinate kOne{CubeTerm::PlusOne, 0, 0};
constexpr CubeCoordinate kMinusOne{CubeTerm::MinusOne, 0, 0};
constexpr CubeCoordinate fs(uint8_t v) { return {CubeTerm::F, 0, v}; }
constexpr CubeCoordinate ft(uint8_t v) { return {CubeTerm::F, 1, v}; }
constexpr CubeCoordinate gs(uint8_t v) { return {CubeTerm::G, 0, v}; }
constexpr CubeCoordinate gt(uint8_t v) { return {CubeTerm::G, 1, v}; }

/// Per face, per vertex: the new srcX, srcY, srcZ. Each coordinate comes
/// from the vertex that shares it in the rectangle-list order.
constexpr CubeCoordinate kCubeFaceTable[kBlitCubeFaceCount][3][3] = {
    {{kOne, gs(0), gt(1)}, {kOne, gs(0), gt(2)}, {kOne, gs(1), gt(2)}},
    {{kMinusOne, ft(2), fs(0)}, {kMinusOne, fs(2), ft(2)}, {kMinusOne, ft(1), fs(1)}},
    {{fs(0), kOne, ft(0)}, {fs(1), kOne, ft(1)}, {fs(2), kOne, ft(2)}},
    {{fs(0), kMinusOne, gt(0)}, {fs(1), kMinusOne, gt(0)}, {fs(1), kMinusOne, gt(2)}},
    {{fs(0), gt(0), kOne}, {fs(1), gt(0), kOne}, {fs(1), gt(2), kOne}},
    {{gs(0), gt(1), kMinusOne}, {gs(2), gt(1), kMinusOne}, {gs(1), gt(2), kMinusOne}},
};

float cubeCoordinate(const CubeCoordinate& c, const float st[3][2]) {
  const double u = st[c.vertex][c.axis];
  switch (c.term) {
  case CubeTerm::PlusOne:
    return 1.0f;
  case CubeTerm::MinusOne:
    return -1.0f;
  case CubeTerm::F:
    return float(2.0 * u - 1.0);
  case CubeTerm::G:
    return float(2.0 * (1.0 - u) - 1.0);
  }
  return 0.0f;
}

} // namespace

bool isDepthBlitShader(uint32_t shaderId) {
  for (uint32_t id : kDepthBlitShaders)
    if (id == shaderId)
      return true;
  return false;
}

void BlitTransform::setCubeFace(uint32_t face) {
  if (face >= kBlitCubeFaceCount)
    return;
  float st[3][2];
  for (uint32_t v = 0; v < 3; ++v) {
    st[v][0] = vertices[v].srcX;
    st[v][1] = vertices[v].srcY;
  }
  for (uint32_t v = 0; v < 3; ++v) {
    const CubeCoordinate* row = kCubeFaceTable[face][v];
    vertices[v].srcX = cubeCoordinate(row[0], st);
    vertices[v].srcY = cubeCoordinate(row[1], st);
    vertices[v].srcZ = cubeCoordinate(row[2], st);
  }
}

void describeBlitLayer(BlitSurfaceDesc& state, int32_t layer, uint64_t arrayPitch) {
  using F = SurfaceField;
  state.set(F::SurfaceType, kSurfaceType2D);
  state.set(F::SurfaceArray, 1);
  // The depth reaches the layer: a layer past it is not addressed.
  const uint32_t first = (state.get(F::MinArrayElement) + uint32_t(layer)) % 2048;
  state.set(F::DepthMinusOne, first);
  state.set(F::MinArrayElement, first);
  state.set(F::ViewExtentMinusOne, 0);
  state.set(F::QPitch, uint32_t(arrayPitch / 4) & 0x7FFF);
}

} // namespace qa
