//===- hw/blit/BlitRequest.h - The records of an internal blit ------------===//
//
// An internal blit draws one rectangle through the 3D pipeline with one of
// the driver's own pixel shaders: copies and scaled blits between surfaces,
// resolves, mipmap levels, buffer fills, counts computed on the GPU. Its
// request names each operand by its allocation and a BlitSurfaceDesc, a
// complete SurfaceState image of how the allocation is viewed (baseAddress
// is the view's offset inside the allocation, the allocation's address is
// added when the state is placed in a batch); the rectangle is a
// BlitTransform, the three vertices of a hardware rectangle list.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// A view of an operand's allocation: the SurfaceState layout.
using BlitSurfaceDesc = SurfaceState;

/// One vertex of the rectangle: the destination position in pixels and the
/// four source coordinates the pixel shader receives interpolated. srcX and
/// srcY are normalised for the sampling shader ids (0-5, 7-18) and pixels
/// for the others; srcZ is the layer or slice, cube direction or element
/// index; srcW the level of detail of the fetch ids.
struct BlitVertex {
  float posX, posY;
  float srcX, srcY, srcZ, srcW;
};

/// Cube faces +X, -X, +Y, -Y, +Z, -Z.
constexpr uint32_t kBlitCubeFaceCount = 6;

/// The rectangle as the hardware's rectangle list takes it: vertex 0 the
/// destination's right bottom, 1 its left bottom, 2 its left top corner.
struct BlitTransform {
  BlitVertex vertices[3];

  /// Rewrites srcX, srcY and srcZ of the three vertices into the cube
  /// direction of \p face (0-5) from their srcX and srcY taken as face
  /// coordinates in 0..1; another face value changes nothing. Positions and
  /// srcW keep their values.
  void setCubeFace(uint32_t face);
};
static_assert(sizeof(BlitTransform) == 72, "three vertices of six floats go into the vertex buffer as they are");

/// A scissor in destination pixels, before rotation and flip.
struct BlitRect {
  int32_t x, y, width, height;
};

/// Dwords of the engine's image of the pixel-stage constant command.
constexpr uint32_t kBlitConstantCommandDwords = 11;

/// Binding-table entry of the buffer a blit shader reads as constant
/// buffer 15.
constexpr uint32_t kBlitConstantTableEntry = 15;

/// Supplies the push constants of a blit shader that reads constant data.
/// The caller owns the object and keeps it alive through the blit; the
/// engine calls emit at most once per blit and never destroys it.
class BlitStateCallback {
public:
  virtual void emit(GlContext* ctx, uint32_t* constantCommand) = 0;
  /// The bytes the shader reads as constant buffer 15, which the engine
  /// binds at entry kBlitConstantTableEntry as a buffer of \p bytes;
  /// null (the default) for a shader that reads none.
  virtual const void* constantTable(uint32_t& bytes) const {
    bytes = 0;
    return nullptr;
  }
  virtual ~BlitStateCallback() = default;
};

/// Blit shader ids run from 0 to kBlitShaderCount - 1.
constexpr uint32_t kBlitShaderCount = 92;

/// True for the shader ids that write the depth buffer: their destination
/// is described by a DepthBufferCommand and its aux allocation is the HiZ
/// buffer. Every other id writes colour target 0.
bool isDepthBlitShader(uint32_t shaderId);

/// The view \p state of a texture becomes a two-dimensional array view of
/// its layer \p layer: one layer from (first layer + layer) mod 2048, with
/// a depth that reaches it, the array pitch \p arrayPitch (bytes) / 4 in
/// 15 bits.
void describeBlitLayer(BlitSurfaceDesc& state, int32_t layer, uint64_t arrayPitch);

} // namespace qa
