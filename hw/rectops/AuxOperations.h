//===- hw/rectops/AuxOperations.h - Aux operations as rectangle pipelines -===//
//
// The aux-surface state machines move a subresource between its states by
// asking the GPU for one operation on one subresource: a depth or HiZ
// resolve, a depth or stencil clear that a pending clear turns into, a
// colour fast clear or resolve. Unlike the framebuffer clears these work
// on bare allocations and on surface states and depth commands the caller
// built for the subresource, so they never loop over layers.
//
// Each is a member of the rectangle-pipeline family (hw/rectops/
// RectPipeline.h): room is made before anything is written, nothing is
// reported, and the state they overwrite is left dirty for the next draw.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/rectops/RectPipeline.h"
#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct ClearValue;
struct GpuContextState;
struct SurfResRect;

/// The depth clears of a pending clear: depth, stencil, or both planes.
constexpr uint32_t kRectOpDepthAuxDepthClear = 0x411;
constexpr uint32_t kRectOpDepthAuxStencilClear = 0x412;
constexpr uint32_t kRectOpDepthAuxClear = 0x413;
/// The stencil pass of a drawn stencil clear.
constexpr uint32_t kRectOpStencilClear = 0x112;

/// The allocations and caller-built commands of one depth subresource;
/// any may be null: a missing allocation or image sends the null or
/// disabled form of its command.
struct DepthAuxOperands {
  GpuResource* depth = nullptr;
  GpuResource* hiz = nullptr;
  GpuResource* stencil = nullptr;
  const DepthBufferCommand* depthImage = nullptr;
  const ClearParamsCommand* clearParams = nullptr;
  const StencilBufferCommand* stencilImage = nullptr;
};

/// The depth-buffer operation of \p request on one subresource: a depth
/// (kRectOpDepthResolve) or HiZ (kRectOpHizResolve) resolve, which clears
/// nothing, or a clear (0x411-0x413) of the planes whose allocations are
/// given, with \p stencilValue (8 bits) for stencil; full-surface exactly
/// when the request covers the operation resource (the depth allocation's,
/// else the stencil allocation's) from the origin and that is not of
/// resource type 1. Returns 0.
int32_t emitDepthAuxOpRect(GpuContextState& gpu, const RectOpRequest& request, int32_t stencilValue,
                           const DepthAuxOperands& operands);

/// A HiZ resolve (\p hizResolve) or depth resolve over the whole of
/// \p depth's level 0 size. Returns 0.
int32_t emitDepthAuxOp(GpuContextState& gpu, GpuResource* depth, GpuResource* hiz, const DepthBufferCommand* depthImage,
                       const ClearParamsCommand* clearParams, bool hizResolve);

/// ColorAuxOp: what emitColorAuxOpRect asks of the pixel back end.
enum ColorAuxOp : int32_t {
  kColorAuxFastClear = 0,
  kColorAuxPartialResolve = 1,
  kColorAuxFullResolve = 2,
};

/// One colour aux operation on \p level of \p main, drawn through
/// \p renderTarget (which carries the aux settings and the clear colour)
/// over the level's rectangle in aux units. A fast clear writes the
/// channels of \p channelMask, a resolve every channel. A level is never
/// narrower or lower than one pixel. Any other \p op draws the rectangle
/// with neither operation. Returns 0.
int32_t emitColorAuxOpRect(GpuContextState& gpu, const RectPipelineLinks& links, uint32_t level, int32_t op,
                           uint32_t channelMask, const SurfaceState& renderTarget, GpuResource* main,
                           GpuResource* aux);

/// The commands of a stencil surface a drawn stencil clear writes through.
struct StencilAuxOperands {
  GpuResource* stencil = nullptr;
  const SurfaceState* renderTarget = nullptr;
  const DepthBufferCommand* depthImage = nullptr;
  const StencilBufferCommand* stencilImage = nullptr;
  /// The test and write mask: clearStencilMask of the draw framebuffer's
  /// stencil bits and the selected face's write mask.
  uint8_t stencilMask = 0xFF;
};

/// One pipeline replacing the stencil inside each of \p count requests with
/// the low 8 bits of \p stencilValue through the operands' mask. Returns 0.
int32_t emitStencilAuxOpRects(GpuContextState& gpu, const RectPipelineLinks& links, const RectOpRequest* requests,
                              int32_t count, int32_t stencilValue, const StencilAuxOperands& operands);

/// emitStencilAuxOpRects of \p rect {x, y, width, height} with the value
/// truncated from \p stencilValue.
int32_t emitStencilAuxOpRect(GpuContextState& gpu, const RectPipelineLinks& links, const SurfResRect& rect,
                             const StencilAuxOperands& operands, double stencilValue);

/// The clear of a pending depth clear over \p rect: mode 0 through the
/// depth-buffer operation (one of 0x411-0x413 by the allocations given);
/// any other mode draws depth at the clear depth through
/// \p depthRenderTarget, then stencil by emitStencilAuxOpRects. Returns
/// what the operation returns in mode 0, else 0.
int32_t emitDepthStencilAuxOp(GpuContextState& gpu, const RectPipelineLinks& links, int32_t mode,
                              const SurfResRect& rect, const ClearValue& value, const DepthAuxOperands& operands,
                              const SurfaceState* depthRenderTarget, uint8_t stencilMask);

} // namespace qa
