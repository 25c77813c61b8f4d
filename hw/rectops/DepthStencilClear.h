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
};

/// Draws the ordinary clear of \p target's planes over \p request (kind
/// kRectOpOrdinaryClear). A plane whose surface has no allocation is left
/// alone; with neither, nothing is written. Returns 0.
int32_t emitDepthStencilClearRect(GpuContextState& gpu, const RectPipelineLinks& links,
                                  const DepthStencilClearTarget& target, const RectOpRequest& request);

} // namespace qa
