// The draw attachments a compression tracking follows: their notices
// before a draw, the hazard list of losslessly compressed render targets
// and the textures another agent tracks.
#include "core/resources/DrawAttachmentHazards.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/glsl/ProgramManager.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "hw/GpuContextState.h"
#include "hw/SurfaceStates.h"
#include "hw/Workarounds.h"

#include <new>

namespace qa {
namespace {

constexpr uint32_t kColorSlotCount = 8;
/// The tracking layout of a surface whose compression another agent
/// follows.
constexpr uint32_t kExternallyTrackedLayout = 3;

GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx->commandBuffer) return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// What the surface encoders read of the context: its access mode and,
/// with a hardware context, its encoder tables.
SurfaceAccessContext encoderAccess(GlContext* ctx) {
  SurfaceAccessContext access = surfaceAccessContext(ctx);
  if (GpuContextState* gpu = gpuOf(ctx)) access.indirectState = &gpu->indirectState;
  return access;
}

/// The compression-hang workaround is on for the context's platform.
bool compressionHangWorkaroundActive(GlContext* ctx) {
  if (!settings().OGL_enableWaRccHangDisableMCSUnrefined) return false;
  const GpuContextState* gpu = gpuOf(ctx);
  return gpu && hasWorkaround(gpu->indirectState.waTable, Workaround::RccHangDisableMcsUnrefined);
}

/// The current program's fragment stage flags something in its metadata:
/// it may read what it renders into.
bool programFlagsAnyMetadata(const GlContext* ctx) {
  const ProgramObject* program = ctx->programManager ? ctx->programManager->currentProgram : nullptr;
  return program && program->testFragmentMetadataFlags(0xFFFF);
}

/// A tracked surface about to be rendered into: its tracking in the
/// context's access mode, told of the render-target binding when its
/// machine wants that (a texture image's machine by its subresource).
void bindTrackedRenderTarget(GlContext* ctx, RenderSurface* surface) {
  SurfRes* tracking = surface->auxSurfRes;
  if (!tracking) return;
  switchToContextAccessMode(ctx, *tracking);
  if (!surfaceWantsEvent(surface, kSurfResBindRenderTarget)) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  SurfaceSubresource part;
  tracking->notifyBindRenderTarget(&access, trackedColourPartOf(*surface, part));
}

/// Textures whose compressed surfaces another agent tracks (lossless
/// colour compression laid out for it) are named for the draw.
void noteExternallyTrackedTexture(FramebufferDrawFacts& facts, const RenderSurface* surface) {
  const SurfRes* tracking = surface->auxSurfRes;
  const TextureAttachment* link = surface->textureLink;
  if (!tracking || !link || tracking->path != kSurfResPathLosslessColor ||
      tracking->layoutType != kExternallyTrackedLayout)
    return;
  if (facts.externalTextureCount < kColorSlotCount)
    facts.externalTextures[facts.externalTextureCount++] = link->textureName;
}

} // namespace

void prepareTrackedAttachments(GlContext* ctx, FramebufferState& framebuffer, const int32_t (&targets)[8],
                               uint32_t count, bool notify) {
  FramebufferDrawFacts& facts = framebufferDrawFacts(ctx);
  const bool programReadsTargets = notify && programFlagsAnyMetadata(ctx);
  for (uint32_t i = 0; i < count && i < 8; ++i) {
    if (targets[i] < 0 || uint32_t(targets[i]) >= kFramebufferSlotCount) continue;
    RenderSurface* surface = framebuffer.slots[targets[i]];
    if (!surface || surface->storage) continue;
    if (notify) {
      if (programReadsTargets) syncAuxSurfaceState(surface, ctx);
      bindTrackedRenderTarget(ctx, surface);
      facts.hazards.add(ctx, surface, uint32_t(targets[i]));
    }
    noteExternallyTrackedTexture(facts, surface);
  }
  if (!notify) return;
  for (int32_t slot : {kDepthSlot, kStencilSlot}) {
    RenderSurface* surface = framebuffer.slots[slot];
    if (surface && !surface->storage) bindTrackedRenderTarget(ctx, surface);
  }
}

bool isRenderTargetWriteEnabled(const GlContext* ctx, const PixelFormatDescriptor* format, uint32_t index) {
  if (index >= kColorSlotCount) return false;
  const uint8_t* mask = ctx->colorBuffer.colorMask[index];
  if (!format) return mask[0] || mask[1] || mask[2] || mask[3];
  // Luminance and intensity are stored in the red, green and blue channels.
  const bool grey = format->luminanceBits != 0 || format->intensityBits != 0;
  const bool has[4] = {grey || format->redBits != 0, grey || format->greenBits != 0,
                       grey || format->blueBits != 0, format->alphaBits != 0 || format->intensityBits != 0};
  for (uint32_t channel = 0; channel < 4; ++channel)
    if (mask[channel] && has[channel]) return true;
  return false;
}

void DrawAttachmentHazardList::add(GlContext* ctx, RenderSurface* surface, uint32_t slot) {
  if (!hazard && compressionHangWorkaroundActive(ctx) && surface->auxSurfRes &&
      surface->auxSurfRes->path == kSurfResPathLosslessColor) {
    const SurfaceAccessContext access = encoderAccess(ctx);
    SurfaceState state{};
    if (buildTrackedRenderTargetState(surface, access, state) &&
        isCompressionHazardSurfaceState(access, surface->auxSurfRes->format, state))
      hazard = 1;
  }
  if (count >= kCapacity) return;
  surfaces[count] = surface;
  slots[count] = slot;
  ++count;
}

void DrawAttachmentHazardList::resolve(GlContext* ctx) {
  if (!hazard) return;
  bool writes = false;
  for (uint32_t i = 0; i < count && !writes; ++i)
    writes = isRenderTargetWriteEnabled(ctx, surfaces[i]->format, slots[i]);
  if (!writes) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  for (uint32_t i = 0; i < count; ++i) {
    RenderSurface* surface = surfaces[i];
    if (!surface->auxSurfRes) continue;
    switchToContextAccessMode(ctx, *surface->auxSurfRes);
    SurfaceSubresource part;
    if (surfaceWantsEvent(surface, kSurfResReadWrite))
      surface->auxSurfRes->notifyReadWrite(&access, trackedColourPartOf(*surface, part));
  }
  clear();
}

} // namespace qa
