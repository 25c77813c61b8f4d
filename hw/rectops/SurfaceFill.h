//===- hw/rectops/SurfaceFill.h - Plain fills of caller-described surfaces ===//
//
// The aux-surface machines write a plain value into a surface they
// describe themselves, by a render-target state they built, rather than
// into a framebuffer attachment: a colour clear of a surface without its
// aux state, or the zero fill of a newly made aux surface. One pipeline of
// the rectangle family draws a short list of such requests with the
// colour clear kernels; each request may bring its own rectangle, value
// and render-target state, or reuse the previous one's.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/rectops/RectPipeline.h"
#include "hw/rectops/ReplicatedClear.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct SurfaceState;

/// A fill rectangle; x1 and y1 exclusive.
struct SurfaceFillRect {
  int32_t x0;
  int32_t x1;
  int32_t y0;
  int32_t y1;
};

/// One request of a fill pipeline.
struct SurfaceFillRequest {
  /// A render-target flush before the request.
  bool flushBefore;
  /// New vertices over this rectangle carrying \c value; null: the previous
  /// request's vertices.
  const SurfaceFillRect* rect;
  /// Four 32-bit components handed to the kernel unchanged; read only with
  /// a rectangle.
  const uint32_t* value;
  /// The render target from this request on; null: the previous one.
  const SurfaceState* state;
  /// A render-target flush after the request's primitive.
  bool flushAfter;
};

/// What a fill reports: done (or nothing to draw), or refused because the
/// clear kernel could not be uploaded, in which case nothing was written
/// and the caller owes the GL context GL_OUT_OF_MEMORY.
constexpr int32_t kSurfaceFillDone = 0;
constexpr int32_t kSurfaceFillNoKernel = 1;

/// Draws \p count requests (at most three) in one pipeline through the
/// channels of \p channelMask (bit 0 R, 1 G, 2 B, 3 A) of \p main, with
/// \p aux (null: none, or inside \p main) relocated into a state that has
/// an aux mode. Room for every request is made before anything is written.
/// Returns kSurfaceFillDone, or kSurfaceFillNoKernel.
int32_t emitSurfaceFillRects(GpuContextState& gpu, const RectPipelineLinks& links, const SurfaceFillRequest* requests,
                             uint32_t count, uint32_t channelMask, GpuResource* main, GpuResource* aux);

/// One request: \p rect {x, y, width, height} (null: a degenerate
/// rectangle that covers no pixel) filled with \p value through \p state,
/// with a render-target flush after it when \p flushAfter is set. Returns
/// as emitSurfaceFillRects.
int32_t fillAuxRect(GpuContextState& gpu, const RectPipelineLinks& links, const ClearSplitRect* rect,
                    const uint32_t (&value)[4], uint32_t channelMask, bool flushAfter, const SurfaceState& state,
                    GpuResource* main, GpuResource* aux);

/// The parts of a split clear (\p code 0-3 of splitOptimizedClearRect):
/// the middle (x and width in 16-byte units) with \p replicated through a
/// view of \p state with 128-bit texels between render-target flushes, then
/// the left and right remainders that exist with \p value through
/// \p state. Every channel is written. Returns as emitSurfaceFillRects.
int32_t fillSplitClearRects(GpuContextState& gpu, const RectPipelineLinks& links, ClearSplitCode code,
                            const ClearSplitRect* left, const ClearSplitRect* middle, const ClearSplitRect* right,
                            const uint32_t (&value)[4], const uint32_t (&replicated)[4], const SurfaceState& state,
                            GpuResource* main);

} // namespace qa
