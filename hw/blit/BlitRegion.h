//===- hw/blit/BlitRegion.h - The rectangle and shader of a region copy ---===//
//
// A region copy draws one rectangle of a destination image from a
// rectangle of a source image. Its hardware half decides two things before
// the engine runs: the three vertices (the source rectangle clipped to the
// source image, with the destination edges moved so that the scale is
// kept), and the blit shader id that copies, resolves or copies per sample
// between the two images.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

/// What a region copy moves.
enum class BlitRegionOp : uint32_t {
  Color = 1,
  /// Bit-exact, between formats of one element size.
  Raw = 2,
  Depth = 4,
  /// Stencil into the destination's single-sample companion.
  StencilCompanion = 6,
  /// Depth whose source may be sampled through its HiZ buffer.
  HizDepth = 10,
  /// Stencil between single-sampled images.
  Stencil = 11,
};

/// The eight edges of a region copy in pixels of the source and the
/// destination image, each pair in either order (a reversed pair flips).
struct BlitRegionEdges {
  int32_t srcX0, srcY0, srcX1, srcY1;
  int32_t dstX0, dstY0, dstX1, dstY1;
};

/// Fills \p vertices from \p edges: per axis, a source edge outside
/// 0..size is moved onto the image's border and its destination edge to
/// the rounded position of that border under the copy's scale; the source
/// coordinates are normalised by the image size, srcZ 0 and srcW 1. The
/// destination rectangle is not clipped (the draw clips it). False, with
/// \p vertices untouched, when nothing is to be drawn: an axis of either
/// rectangle or of the image has extent 0.
bool clipBlitRegion(const BlitRegionEdges& edges, uint32_t srcWidth, uint32_t srcHeight, BlitTransform& vertices);

/// The classes of colour formats a resolve tells apart.
enum class BlitFormatClass : uint8_t {
  /// Floating-point and normalised formats, averaged.
  Averaged,
  /// 8- and 16-bit signed integers.
  SignedInt,
  /// 8- and 16-bit unsigned integers and the 10-10-10-2 unsigned one.
  UnsignedInt,
  SignedInt32,
  UnsignedInt32,
};

/// No texture target: renderbuffers and window-system buffers.
constexpr int32_t kBlitNoTextureTarget = -1;

/// What the shader of a region copy depends on.
struct BlitRegionShaderInputs {
  uint32_t srcSamples;
  uint32_t dstSamples;
  BlitRegionOp op;
  /// The source's texture target index (0-7) or kBlitNoTextureTarget.
  int32_t srcTarget;
  /// The destination's base format is depth.
  bool dstIsDepth;
  BlitFormatClass srcClass;
  /// The source has an aux (compression) allocation.
  bool srcHasAux;
  /// A signed-integer source copied into an unsigned-integer image is
  /// fetched texel by texel, its negative values written as 0.
  BlitFormatClass dstClass = BlitFormatClass::Averaged;
};

/// The blit shader id of a region copy.
uint32_t chooseRegionBlitShader(const BlitRegionShaderInputs& inputs);

/// The resolve ids that read the source's clear colour through its aux.
bool regionShaderReadsClearColor(uint32_t shaderId);

/// The fetch copies (19-33) and the per-sample and resolve ids (34-57),
/// which address the source in pixels rather than normalised coordinates.
bool regionShaderFetchesTexels(uint32_t shaderId);

/// The fetch copies (19-33), whose fourth source coordinate is the level
/// of the source's view they fetch from.
bool regionShaderFetchesALevel(uint32_t shaderId);

/// Sets srcZ of the three vertices to the centre of slice \p layer of a
/// 3D source \p depth slices deep, (layer + 0.5) / depth: the sampler's
/// r coordinate that reads that slice alone, also under GL_LINEAR (a depth
/// of 0 counts as 1).
void setBlitRegionSlice(BlitTransform& vertices, uint32_t layer, uint32_t depth);

/// Multiplies the source coordinates of the three vertices by the source
/// image size: normalised coordinates become pixels.
void scaleBlitRegionToTexels(BlitTransform& vertices, uint32_t srcWidth, uint32_t srcHeight);

} // namespace qa
