// The depth and stencil half of the clears: which planes go into one
// rectangle pipeline, and the pipeline's surfaces and values.
//
// A surface tracked only by its SurfRes would announce the clear to its
// subresource state machines, which record or perform it later. No
// machine records a clear yet, so such a surface is cleared by rectangle
// at once, as a surface with storage is. A depth image with a
// hierarchical-depth buffer is fast-cleared instead, stencil with it when
// every stencil bit is written: its blocks are marked, and the depth image
// is written only by the depth resolve that comes before anything else
// reads or writes it.
#include "core/draw/Clear.h"
#include "core/draw/ClearEngine.h"

#include "core/context/GlContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/RenderSurface.h"
#include "hw/GpuContextState.h"
#include "hw/rectops/DepthStencilClear.h"

namespace qa {
namespace {

/// The object a surface's image belongs to: its texture, else its
/// renderbuffer; null for a window-system surface.
const void* imageOwner(const RenderSurface* surface) {
  if (surface->textureLink)
    return surface->textureLink->texture;
  return surface->owner;
}

/// Depth and stencil of different images: two window-system surfaces, or
/// surfaces of different textures or renderbuffers.
bool separateImages(const RenderSurface* depth, const RenderSurface* stencil) {
  if (!depth || !stencil || depth == stencil)
    return false;
  const void* owner = imageOwner(depth);
  return !owner || owner != imageOwner(stencil);
}

/// The stencil write mask within the framebuffer's stencil bits.
uint32_t effectiveStencilMask(const GlContext* ctx) {
  return drawFramebufferStencilBitsMask(ctx) & clearStencilWriteMask(ctx);
}

} // namespace

void clearDepthStencilBuffers(GlContext* ctx, uint32_t planes, int32_t x, int32_t y, int32_t width,
                              int32_t height, double depth, int32_t stencil) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer)
    return;
  const RenderSurface* depthSurface = framebuffer->state.slots[kDepthSlot];
  const RenderSurface* stencilSurface = framebuffer->state.slots[kStencilSlot];
  planes &= kClearPlaneDepth | kClearPlaneStencil;
  if (!depthSurface)
    planes &= ~kClearPlaneDepth;
  if (!stencilSurface)
    planes &= ~kClearPlaneStencil;
  if (!planes)
    return;
  const bool both = planes == (kClearPlaneDepth | kClearPlaneStencil);
  if (both && (separateImages(depthSurface, stencilSurface) || (effectiveStencilMask(ctx) & 0xFFu) != 0xFFu)) {
    clearDepthStencilRect(ctx, kClearPlaneDepth, x, y, width, height, depth, stencil);
    clearDepthStencilRect(ctx, kClearPlaneStencil, x, y, width, height, depth, stencil);
    return;
  }
  clearDepthStencilRect(ctx, planes, x, y, width, height, depth, stencil);
}

int32_t clearDepthStencilRect(GlContext* ctx, uint32_t planes, int32_t x, int32_t y, int32_t width,
                              int32_t height, double depth, int32_t stencil) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || !gpu->commandBuffer || !ctx->drawFramebuffer)
    return 0;
  publishDrawSurfaces(ctx, *gpu);
  const DrawSurfaceInputs& inputs = gpu->hardware.drawSurfaces;
  DepthStencilClearTarget target{};
  target.depth = inputs.depth;
  target.stencil = inputs.stencil;
  target.planes = planes;
  target.depthValue = depth;
  target.stencilValue = stencil;
  target.stencilMask = clearStencilMask(drawFramebufferStencilBitsMask(ctx), clearStencilWriteMask(ctx));
  draw::DrawState& state = draw::drawState(ctx);
  const RectPipelineLinks links = rectPipelineLinks(state);
  const RectOpRequest request{kRectOpOrdinaryClear, x, x + width, y, y + height};
  // The depth-buffer operation clears stencil along with depth only when
  // it writes every stencil bit.
  const bool hizFastClear = (planes & kClearPlaneDepth) &&
                            (!(planes & kClearPlaneStencil) || (effectiveStencilMask(ctx) & 0xFFu) == 0xFFu);
  if (hizFastClear && fastClearDepthIntoHiz(ctx, ctx->drawFramebuffer->state.slots[kDepthSlot], target, request))
    return 0;
  return emitDepthStencilClearRect(*gpu, links, target, request);
}

} // namespace qa
