// The draw framebuffer's surfaces handed to the hardware context's
// surface phases.
#include "core/context/GlContext.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

namespace qa {
namespace {

/// The record a slot's surface is read through; null for an empty slot
/// and for a surface that holds nothing the GPU can reach.
RenderSurfaceFields* slotFields(RenderSurface* surface, const IndirectStateManager& manager, bool& changed) {
  if (!surface)
    return nullptr;
  const bool before = surface->hardware && (surface->hardware->fields.storage || surface->hardware->fields.surfRes);
  RenderSurfaceFields* fields = publishSurfaceFields(surface, manager, changed);
  const bool after = fields && (fields->storage || fields->surfRes);
  if (after != before)
    changed = true;
  return after ? fields : nullptr;
}

/// A colour texture image drawn through one surface while a fast clear
/// waits in the same memory under another (a layered attachment and one
/// of its layers, a view) would be written plainly, and the later resolve
/// would put the clear colour back over the draw: those are resolved
/// first.
void resolveOverlappingFastClears(GlContext* ctx, const FramebufferState& state) {
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    RenderSurface* surface = state.slots[slot];
    const TextureAttachment* link = surface ? surface->textureLink : nullptr;
    if (link && link->texture && surface->storage)
      resolveTextureFastClears(ctx, link->texture->storage, surface);
  }
}

} // namespace

void publishDrawSurfaces(GlContext* ctx, GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  DrawSurfaceInputs& inputs = hw.drawSurfaces;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  bool changed = false;
  for (uint32_t slot = 0; slot < kAttachmentSlotCount; ++slot) {
    RenderSurface* surface = framebuffer && slot < kFramebufferSlotCount ? framebuffer->state.slots[slot] : nullptr;
    RenderSurfaceFields* fields = slotFields(surface, gpu.indirectState, changed);
    changed |= fields != inputs.attachments[slot];
    inputs.attachments[slot] = fields;
  }
  if (framebuffer)
    resolveOverlappingFastClears(ctx, framebuffer->state);
  RenderSurfaceFields* depth = inputs.attachments[kDepthSlot];
  RenderSurfaceFields* stencil = inputs.attachments[kStencilSlot];
  const uint32_t drawBufferCount = hw.renderTargetCount;
  const uint8_t srgbWrite = (ctx->raster.enables & CapFramebufferSrgb) != 0 ? 1 : 0;
  changed |= depth != inputs.depth || stencil != inputs.stencil || drawBufferCount != inputs.drawBufferCount ||
             srgbWrite != inputs.srgbWrite;
  inputs.depth = depth;
  inputs.stencil = stencil;
  inputs.drawBufferCount = drawBufferCount;
  inputs.srgbWrite = srgbWrite;
  inputs.markStorageRendered = markSurfaceRendered;
  inputs.renderedListOwner = nullptr;
  // The render targets are entries of the fragment binding table, written
  // again only once marked unsent; the depth and stencil buffers have their
  // own commands.
  if (!changed)
    return;
  hw.dirty.pipelineDirty |= kPipelineDirtyFragmentSurfaces | kPipelineDirtyDepthBuffers0;
  if (hw.shadow)
    hw.shadow->renderTargetsInFragmentTable = 0;
}

} // namespace qa
