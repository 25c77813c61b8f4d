//===- hw/rectops/DepthStencilClear.h - Depth and stencil clear pipelines ---===//
//
// The ordinary depth and stencil clear is a rectangle drawn with the pixel
// stage off: its Z is the depth clear value and depth writes are on, the
// depth test is off, and stencil is written with REPLACE and the clear
// value as reference through the clear's stencil mask. It is drawn once
// per layer of the depth surface's view.
//
// It follows the shared rectangle-pipeline frame (hw/rectops/RectPipeline.h)
// and report nothing: room is made before anything is written.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/rectops/RectPipeline.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct RenderSurfaceFields;

/// The clear's stencil mask: NOT (stencil-bits mask AND NOT write mask),
/// 8 bits, so that the bits past the buffer's stencil bits pass.
uint8_t clearStencilMask(uint32_t stencilBitsMask, uint32_t writeMask);

struct HizRecord;

/// The surfaces and values of a depth or stencil rectangle operation.
struct DepthStencilClearTarget {
  /// The draw framebuffer's depth and stencil surfaces (either null).
  RenderSurfaceFields* depth;
  RenderSurfaceFields* stencil;
  /// kClearPlaneDepth and kClearPlaneStencil.
  uint32_t planes;
  double depthValue;
  int32_t stencilValue;
  /// From clearStencilMask.
  uint8_t stencilMask;
  /// The depth surface's HiZ record (null: none) and its level's size;
  /// read by the depth-buffer operations.
  HizRecord* hiz;
  uint32_t levelWidth;
  uint32_t levelHeight;
  /// The depth allocation's resource type is 1, which never takes the
  /// full-surface operation.
  bool resourceTypeOne;
};

/// Draws the ordinary clear of \p target's planes over \p request (kind
/// kRectOpOrdinaryClear). A plane whose surface has no allocation is left
/// alone; with neither, nothing is written. Returns 0.
int32_t emitDepthStencilClearRect(GpuContextState& gpu, const RectPipelineLinks& links,
                                  const DepthStencilClearTarget& target, const RectOpRequest& request);

/// The depth-buffer operation command of \p request: the clear bits of
/// \p depthClear and \p stencilClear, the resolve bit of kind
/// kRectOpDepthResolve (28) or kRectOpHizResolve (27), the full-surface
/// bit, the stencil value (8 bits), the sample exponent of \p samples and
/// the rectangle's corners as their low 16 bits.
void buildHizOperation(const RectOpRequest& request, bool depthClear, bool stencilClear, bool fullSurface,
                       uint32_t stencilValue, uint32_t samples, uint32_t (&command)[5]);

/// The depth-buffer operation of \p request (kRectOpHizClear,
/// kRectOpDepthResolve or kRectOpHizResolve) on \p target, once per layer
/// of the depth surface's view, then the closing operation. A clear clears
/// depth through the HiZ record's clear value (which the caller has set)
/// and, when asked, stencil with the masked value; a resolve clears
/// nothing and is never full-surface.
void emitHizOpRect(GpuContextState& gpu, const DepthStencilClearTarget& target, const RectOpRequest& request);

/// The whole-level HiZ resolve (\p hizResolve) or depth resolve of
/// \p depth, whose level is \p width x \p height.
void emitDepthAuxOpOnSurface(GpuContextState& gpu, RenderSurfaceFields* depth, HizRecord* hiz, uint32_t width,
                             uint32_t height, bool hizResolve);

} // namespace qa
