//===- core/resources/SurfResActions.h - Copies between a surface's images ===//
//
// The copies the aux-surface state machines run when a surface changes
// state: channel 0 between the main image and its alternate (sampling)
// image or its single-sample secondary image, the secondary image back
// into a multisampled main image, a depth or colour resolve into the
// secondary image, and the secondary image into the main depth or colour
// image. Each is one internal blit into the context's open batch; the
// caller supplies the states, allocations and, for depth, the depth-buffer
// and clear-parameters command images, and these choose the shader and the
// rectangle (hw/blit/SurfResBlits.h). A sample count without a shader
// draws nothing and gives false.
//
// The flips are the caller's: true for the layouts stored bottom-up.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"
#include "hw/aux/AuxActions.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct RenderSurface;
struct TextureObject;

bool copyToSamplingAlternate(GlContext* ctx, const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState,
                             KernelBuffer* srcBuffer, KernelBuffer* dstBuffer);
bool copyFromSamplingAlternate(GlContext* ctx, const BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                               KernelBuffer* dstBuffer, KernelBuffer* srcBuffer);
/// False, with nothing written, without a secondary allocation.
bool copyToSecondary(GlContext* ctx, const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState,
                     KernelBuffer* srcBuffer, KernelBuffer* dstBuffer);
/// A multisampled destination is drawn as the single-sample grid of its
/// sample layout: \p dstState is rewritten to that size, single-sampled.
bool copyFromSecondary(GlContext* ctx, BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                       KernelBuffer* dstBuffer, KernelBuffer* srcBuffer);
bool copySecondaryToDepth(GlContext* ctx, const BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                          const DepthBufferCommand* depthBufferCommand, const ClearParamsCommand* clearParamsCommand,
                          KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, KernelBuffer* srcBuffer, bool flip);
/// Sample 0 of the multisampled main depth image into the secondary image.
bool resolveDepthToSecondary(GlContext* ctx, const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState,
                             const DepthBufferCommand* depthBufferCommand,
                             const ClearParamsCommand* clearParamsCommand, KernelBuffer* srcBuffer,
                             KernelBuffer* srcAuxBuffer, KernelBuffer* dstBuffer, bool flip);
bool copySecondaryToPrimary(GlContext* ctx, const BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                            KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, KernelBuffer* srcBuffer, bool flip);
/// Resolves the multisampled main colour image (or copies a single-sampled
/// one, filtered linearly when the sizes differ) into the secondary image;
/// \p rect {x0, y0, x1, y1} in destination pixels, null for the whole
/// destination. A float image read through its MCS takes \p clearColor for
/// the pixels still fast-cleared.
bool resolveColorToSecondary(GlContext* ctx, const int32_t* rect, const BlitSurfaceDesc& srcState,
                             const BlitSurfaceDesc& dstState, KernelBuffer* srcBuffer, KernelBuffer* srcAuxBuffer,
                             KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, uint32_t internalFormat,
                             bool srcFlip, bool dstFlip, const float* clearColor);

/// The aux actions' copy \p kind drawn on the current GL context, whose
/// hardware half must be \p access's: 0 when the blit was written, 1 when
/// it was not (a kind without a copy here among them). The flips are those
/// of window buffers.
int32_t drawSurfResBlit(const SurfaceAccessContext& access, AuxBlit kind, const AuxBlitOperands& operands);
/// Makes drawSurfResBlit the engine of the aux actions' copies.
void installSurfResActions();

/// Copies the whole of \p src into \p dst, which shares its layout, as raw
/// rows in bursts of kAllocationBurstRows, each writing the channels of its
/// element format. False for an allocation of less than one row (a zero
/// pitch among them) and at the first burst the engine refuses; the
/// earlier bursts stay in the batch.
bool copyAllocationInBursts(GlContext* ctx, KernelBuffer* src, KernelBuffer* dst);

/// Before a read-back of a rotated storage-backed surface: its main image
/// drawn upright into the storage's alternate allocation (the caller made
/// sure it exists), one sampled copy over the whole surface in the main
/// image's own format, the destination seen without the rotation (a
/// quarter turn exchanging its width and height); a window-system surface
/// is read and written bottom-up. False, with nothing drawn, when either
/// image cannot be described or the engine refuses the blit.
bool unrotateReadSurface(GlContext* ctx, RenderSurface* surface);

/// Copies the \p width x \p height rectangle at (\p x, \p y) of the read
/// surface \p read (the caller's read-buffer attachment) into level 0 of
/// \p temporary, which the caller defined at that size in its float
/// pixel-draw format with the level in GPU memory: one sampled blit (the
/// 1D copy for the images of 1D textures) over the whole temporary,
/// written through a SurfaceState of its whole allocation; a window-system
/// read surface is read bottom-up. False, with nothing drawn, when the
/// read surface has no main image or allocation, holds sRGB or integer
/// texels (sampling would decode the one and cannot filter the other into
/// the float temporary: the caller reads them on the CPU), the temporary
/// has no allocation, or the blit was refused.
bool copyReadBufferToTemporary(GlContext* ctx, TextureObject* temporary, RenderSurface* read, int32_t x, int32_t y,
                               int32_t width, int32_t height);

} // namespace qa
