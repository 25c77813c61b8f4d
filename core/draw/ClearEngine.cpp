// The clear engine's colour half: the draw buffers a clear writes become
// the entries of lists of rectangle pipelines, each with the channels its
// colour mask lets through; a whole colour texture image with a fast-clear
// record is fast-cleared instead. A window that renders through its shared
// multisample buffer is cleared there, as its draws are, and the buffer is
// marked rendered so the next resolve carries the clear to the colour
// buffer. The requests are also handed to the installed observer.
#include "core/draw/ClearEngine.h"

#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureFastClears.h"
#include "device/KernelBuffer.h"
#include "hw/DrawSurfaceInputs.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"
#include "hw/Workarounds.h"
#include "hw/blit/surface/AuxRecords.h"
#include "hw/rectops/ColorClear.h"
#include "hw/rectops/ColorFastClear.h"
#include "hw/rectops/WideFormatClear.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

ClearEngineObserver gObserver = nullptr;

/// Every colour channel written, and the tiling class (tall tiles) whose
/// surfaces may be fast-cleared.
constexpr uint32_t kClearAllChannels = 0xF;
constexpr uint32_t kFastClearTilingClass = 1;

void notifyObserver(uint32_t bits, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t attachmentMask,
                    const void* value, uint32_t kind) {
  if (!gObserver)
    return;
  ClearEngineCall call = {};
  call.bits = bits;
  call.x = x;
  call.y = y;
  call.width = width;
  call.height = height;
  call.attachmentMask = attachmentMask;
  std::memcpy(call.value, value, sizeof call.value);
  call.kind = kind;
  gObserver(call);
}

/// The slot draw buffer \p index writes: the window's shared multisample
/// buffer when the render targets go there in its place, else the slot the
/// draw buffer names.
int32_t clearedSlot(const HardwareContext& hw, const FramebufferState& state, uint32_t index, int32_t slot) {
  const bool shared = index < hw.renderTargetCount && index < kDrawBufferCount &&
                      hw.renderTargetMap[index] == int32_t(kAttachmentSlotDefaultMultisample);
  return shared && state.slots[kAttachmentSlotDefaultMultisample] ? int32_t(kAttachmentSlotDefaultMultisample)
                                                                   : slot;
}

/// The shared multisample buffer joins the rendered list the resolves
/// consume, as after a draw: with a storage, or tracked as a multisample
/// colour surface of the window (path 4, layout type 0 or 1).
void noteMultisampleCleared(const DrawSurfaceInputs& inputs, RenderSurfaceFields& surface) {
  const bool listed =
      surface.storage || (surface.surfRes && surface.surfRes->path == 4 && surface.surfRes->layoutType < 2);
  if (listed && inputs.markStorageRendered)
    inputs.markStorageRendered(inputs.renderedListOwner, &surface);
}

/// A draw buffer whose attachment has no storage is cleared by its
/// tracking: the clear is announced to the machine of its subresource,
/// which draws it, records it for later or makes it a fast clear.
void sendDeferredClear(GlContext* ctx, RenderSurface& surface, uint32_t drawBuffer, int32_t x, int32_t y,
                       int32_t width, int32_t height, const void* value, uint32_t kind) {
  SurfRes* tracking = surface.auxSurfRes;
  if (!tracking)
    return;
  const TextureAttachment* link = surface.textureLink;
  const uint32_t level = link && link->level > 0 ? uint32_t(link->level) : 0;
  const SurfResBinding::LevelSize size = tracking->binding.levelSize[level < kSurfResMaxLevels ? level : 0];
  const bool turned = tracking->rotation == 1 || tracking->rotation == 3;
  const int32_t w = int32_t(turned ? size.height : size.width), h = int32_t(turned ? size.width : size.height);
  const ClearEdges r = rotatedClearEdges(tracking->rotation, w, h, ClearEdges{x, x + width, y, y + height});
  switchToContextAccessMode(ctx, *tracking);
  if (!surfaceWantsEvent(&surface, kSurfResClear))
    return;
  ClearValue clear{};
  std::memcpy(clear.color, value, sizeof clear.color);
  clear.valueType = uint8_t(kind);
  clear.srgbWrite = (ctx->raster.enables & CapFramebufferSrgb) ? 1 : 0;
  // A texture image is cleared through the machines of the level's
  // subresources it stands for: all its layers when it is layered.
  SurfaceSubresource sub{};
  const SurfaceSubresource* part = link ? trackedColourPartOf(surface, sub) : nullptr;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  tracking->notifyClear(&access, SurfResRect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0}, clear, drawBuffer, nullptr,
                        part);
}

/// Whether a fast clear can hold the colour \p bits of \p kind on a
/// surface of \p samples: any colour, unless the platform or
/// "OGL_disableSupportForNonZeroOneClearValues" keeps fast clears to 0 and
/// 1. Then each float component must be 0.0 or 1.0 (a NaN is neither),
/// and an integer colour must be all 0: its bits read as floats would give
/// a colour the surface's format cannot hold (integer 1065353216 is 1.0).
bool fastClearColorAllowed(const GpuContextState& gpu, uint32_t samples, const uint32_t (&bits)[4], uint32_t kind) {
  const WaTable* wa = gpu.indirectState.waTable;
  const bool zeroOneOnly = hasWorkaround(wa, Workaround::FastClearZeroOneOnly) ||
                           (hasWorkaround(wa, Workaround::FastClearZeroOneOnlyMultisample) && samples > 1) ||
                           settings().OGL_disableSupportForNonZeroOneClearValues;
  if (!zeroOneOnly)
    return true;
  for (uint32_t bitsOfComponent : bits) {
    if (kind != ClearValueFloat) {
      if (bitsOfComponent != 0)
        return false;
      continue;
    }
    float component;
    std::memcpy(&component, &bitsOfComponent, sizeof component);
    if (!(component == 0.0f || component == 1.0f))
      return false;
  }
  return true;
}

/// The fast way of a storage-backed draw buffer: a colour texture image
/// with a fast-clear record, in tall tiles and not exported, cleared whole
/// with every channel to an allowed colour, and whose record has (or now
/// gets) its aux allocation and takes the colour. Any other fast clear
/// waiting in the same texture memory is resolved first, so that no
/// surface over the same texels writes them plainly under a pending one.
/// False sends the surface on to the other ways.
/// Whether a fast clear of \p surface leaves alone every layer it does not
/// clear. Layers (or cube faces) whose array pitch is no whole number of
/// tile rows share 4 KiB tiles, and one tile's aux entry stands for all
/// of them: a fast clear there must cover every layer of the array, as a
/// layered attachment of the whole array does, or its resolve would write
/// the clear colour over the neighbours.
bool fastClearSparesTileNeighbours(const HvqResourceInfo& info, const RenderSurfaceFields& surface) {
  constexpr uint32_t kTallTileRows = 32;
  const uint32_t faces = info.main.arraySize * (info.main.type == ResourceCube ? 6u : 1u);
  if (faces <= 1 || getArrayPitch(info) % kTallTileRows == 0)
    return true;
  const SurfaceSubresource* sub = surface.subresource;
  return sub && sub->layered && sub->firstLayer == 0 && sub->layerCountMinusOne + 1 >= faces;
}

bool takesFastClear(GlContext* ctx, const GpuContextState& gpu, RenderSurface& attached, RenderSurfaceFields& surface,
                    const ColorClearEntry& entry, const uint32_t (&bits)[4], uint32_t kind) {
  ColorAuxRecord* record = surface.colorAux;
  const SurfaceStorageFields* storage = surface.storage;
  const GpuResource* main = storage ? storage->deviceResource : nullptr;
  const HvqResourceInfo* info = main && main->kernelBuffer ? main->kernelBuffer->resourceInfo : nullptr;
  // Memory handed to another process is read there without a resolve.
  if (!record || !info || main->kernelBuffer->primeFd >= 0 || getTilingMode(*info) != kFastClearTilingClass ||
      entry.channelMask != kClearAllChannels ||
      !fastClearColorAllowed(gpu, getNumSamples(*info), bits, kind) || !fastClearSparesTileNeighbours(*info, surface))
    return false;
  const RectOpRequest& r = entry.rect;
  if (r.x0 != 0 || r.y0 != 0 || r.x1 != attached.width || r.y1 != attached.height)
    return false;
  const TextureAttachment* link = attached.textureLink;
  if (link && link->texture)
    resolveTextureFastClears(ctx, link->texture->storage, &attached);
  if (!allocateColorAuxRecordAllocation(&attached))
    return false;
  float color[4];
  std::memcpy(color, bits, sizeof color);
  if (!record->setClearColor(color, &surface))
    return false;
  updateStorageStateAuxTemplate(record, surface);
  syncSurfaceStateCopies(attached.hardware->storage);
  buildColorClearTargetStates(surface);
  return true;
}

} // namespace

ClearEdges rotatedClearEdges(int32_t rotation, int32_t width, int32_t height, const ClearEdges& e) {
  switch (rotation) {
  case 1: return {e.y0, e.y1, width - e.x1, width - e.x0};
  case 2: return {width - e.x1, width - e.x0, height - e.y1, height - e.y0};
  case 3: return {height - e.y1, height - e.y0, e.x0, e.x1};
  default: return e;
  }
}

RectDrawBufferMasks drawBufferColorMasks(const GlContext* ctx) {
  RectDrawBufferMasks masks{};
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  masks.multipleDrawBuffers = framebuffer && framebuffer->hasMultipleDrawBuffers();
  for (uint32_t i = 0; i < kDrawBufferCount && i < 8; ++i) {
    const uint8_t* mask = ctx->colorBuffer.colorMask[i];
    masks.channels[i] = uint8_t((mask[0] ? 1u : 0u) | (mask[1] ? 2u : 0u) | (mask[2] ? 4u : 0u) | (mask[3] ? 8u : 0u));
  }
  return masks;
}

uint32_t drawBufferColorMask(const GlContext* ctx, uint32_t index) {
  return rectDrawBufferChannels(drawBufferColorMasks(ctx), index);
}

void setClearEngineObserver(ClearEngineObserver observer) { gObserver = observer; }

void clearColorBuffers(GlContext* ctx, uint32_t bits, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t attachmentMask, const void* value, uint32_t kind) {
  notifyObserver(bits, x, y, width, height, attachmentMask, value, kind);
  GpuContextState* gpu = draw::gpuState(ctx);
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!gpu || !gpu->commandBuffer || !framebuffer)
    return;
  publishDrawSurfaces(ctx, *gpu);
  const FramebufferState& state = framebuffer->state;
  uint32_t components[4];
  std::memcpy(components, value, sizeof components);
  // The wide lists (128-bit, 64-bit views), the two-plane, the ordinary
  // and the fast one.
  ClearTargetList lists[5] = {};
  ClearTargetList& twoPlane = lists[2];
  ClearTargetList& ordinary = lists[3];
  ClearTargetList& fast = lists[4];
  uint32_t done = 0;
  const uint32_t count = std::min(state.drawBufferCount, kDrawBufferCount);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t named = attachmentSlot(state.drawBuffers[i]);
    if (named < 0 || !(attachmentMask >> named & 1u))
      continue;
    const int32_t slot = clearedSlot(gpu->hardware, state, i, named);
    if (done >> slot & 1u)
      continue;
    done |= 1u << slot;
    RenderSurfaceFields* surface = gpu->hardware.drawSurfaces.attachments[slot];
    if (RenderSurface* attached = state.slots[slot]; attached && !attached->storage) {
      sendDeferredClear(ctx, *attached, i, x, y, width, height, value, kind);
      if (surface && slot == int32_t(kAttachmentSlotDefaultMultisample))
        noteMultisampleCleared(gpu->hardware.drawSurfaces, *surface);
      continue;
    }
    const uint32_t channels = drawBufferColorMask(ctx, i);
    if (!surface || !channels)
      continue;
    if (slot == int32_t(kAttachmentSlotDefaultMultisample))
      noteMultisampleCleared(gpu->hardware.drawSurfaces, *surface);
    const ColorClearEntry entry{surface, RectOpRequest{0, x, x + width, y, y + height}, channels};
    RenderSurface* attached = state.slots[slot];
    if (attached && takesFastClear(ctx, *gpu, *attached, *surface, entry, components, kind)) {
      fast.entries[fast.count++] = entry;
      continue;
    }
    // The other ways write the texels plainly: a fast clear still waiting
    // in them is resolved first.
    if (attached && colorFastClearPending(attached))
      resolveColorFastClearHook(ctx, attached, 0);
    const uint32_t viewBits = wideClearViewBits(*gpu, entry);
    ClearTargetList* list = &ordinary;
    if (viewBits == 128)
      list = &lists[0];
    else if (viewBits == 64)
      list = &lists[1];
    else if (isTwoPlaneColorClearTarget(*gpu, entry))
      list = &twoPlane;
    list->entries[list->count++] = entry;
  }
  const RectPipelineLinks links = rectPipelineLinks(draw::drawState(ctx));
  if (fast.count)
    emitColorFastClearRects(*gpu, links, fast, ColorFastClearMode::FastClear);
  // A clear kernel that cannot be uploaded leaves its targets alone.
  bool uploaded = true;
  if (lists[0].count)
    uploaded = emitWideFormatClear(*gpu, links, lists[0], 128, components) && uploaded;
  if (lists[1].count)
    uploaded = emitWideFormatClear(*gpu, links, lists[1], 64, components) && uploaded;
  if (twoPlane.count)
    uploaded = emitTwoPlaneColorClear(*gpu, links, twoPlane, components) && uploaded;
  if (ordinary.count)
    uploaded = emitColorClearRects(*gpu, links, ordinary, components) && uploaded;
  if (!uploaded)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

} // namespace qa
