// The draw-time framebuffer validation, the state derived from the draw
// and read framebuffers, and the preparation of the draw attachments.
#include "core/resources/FramebufferRendering.h"

#include "core/context/DrawableBinding.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/Settings.h"
#include "core/resources/DrawAttachmentHazards.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

#include <algorithm>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kColorSlotCount = 8;
constexpr uint32_t kDepthBit = 1u << kDepthSlot;
constexpr uint32_t kStencilBit = 1u << kStencilSlot;

static_assert(sizeof(FramebufferDrawFacts) <= sizeof(GlContext::framebufferDrawRegion),
              "the context's region holds the record");

GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx->commandBuffer) return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

void updateHw(GlContext* ctx, HwStateUpdate image, uint32_t argument = 0) {
  hardwareContextOps().updateHwState(ctx, image, argument);
}

bool enabled(const GlContext* ctx, uint64_t capability) { return (ctx->raster.enables & capability) != 0; }

bool multisampleEnabled(const GlContext* ctx) {
  return (ctx->raster.multisampleEnables & kMultisampleEnableBit) != 0;
}

/// A surface is backed by device memory once it holds an allocation.
bool hasDeviceResource(const RenderSurface* surface) {
  return surface->allocated || (surface->storage && surface->storage->getDeviceResource());
}

int32_t surfaceSamples(const RenderSurface* surface) {
  return surface->allocatedSamples > 0 ? surface->allocatedSamples : 1;
}

/// Level 0 of every face of the texture has its place in the storage.
bool levelZeroAllocatedOnEveryFace(const TextureObject* texture) {
  uint32_t mask = ~0u;
  for (uint32_t face = 0; face < texture->faceCount; ++face) mask &= texture->faces[face].allocatedLevelMask;
  return texture->faceCount != 0 && (mask & 1u) != 0;
}

/// The layout id of what the slot holds; kNoFormatId when it has none.
uint32_t slotFormatId(const RenderSurface* surface) {
  if (surface->format && surface->format->formatId >= 0) return uint32_t(surface->format->formatId);
  return surface->formatId == kNoSurfaceFormatId ? kNoFormatId : surface->formatId;
}

uint32_t slotFormatClass(const RenderSurface* surface) {
  const FormatInfo* info = lookupFormatInfo(slotFormatId(surface));
  return info ? uint32_t(info->formatClass) : uint32_t(FormatClassNone);
}

/// RGB layouts, and the four-component layouts that ignore the fourth.
bool hasNoAlphaChannel(const RenderSurface* surface) {
  switch (slotFormatClass(surface)) {
  case FormatClassRgb:
  case FormatClassBgr:
  case FormatClassRgbx:
  case FormatClassBgrx: return true;
  default: return false;
  }
}

uint32_t componentTypeBit(const RenderSurface* surface) {
  if (!surface->format) return 0;
  switch (surface->format->componentType) {
  case GL_UNSIGNED_NORMALIZED: return kComponentTypeUnorm;
  case GL_SIGNED_NORMALIZED: return kComponentTypeSnorm;
  case GL_INT: return kComponentTypeInt;
  case GL_UNSIGNED_INT: return kComponentTypeUnsignedInt;
  case GL_FLOAT: return kComponentTypeFloat;
  default: return 0;
  }
}

bool isFloatSurface(const RenderSurface* surface) {
  if (surface->storage && surface->storage->format) return surface->storage->isFloatFormat();
  return surface->format && surface->format->componentType == GL_FLOAT;
}

uint32_t slotBits(const int32_t (&slots)[8], uint32_t count) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count && i < 8; ++i)
    if (slots[i] >= 0) mask |= 1u << slots[i];
  return mask;
}

/// Every slot of the mask must be backed; the first one gives the size
/// and sample count.
struct FoundSize {
  bool found = false;
  int32_t width = 0, height = 0;
  uint32_t samples = 1;
};

GLenum checkBackedSlots(const FramebufferState& state, uint32_t slotMask, FoundSize& size) {
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = state.slots[slot];
    if (!surface || !(slotMask & (1u << slot))) continue;
    const TextureAttachment* link = surface->textureLink;
    if (!hasDeviceResource(surface)) {
      // A stencil plane of a texture is reached through its depth image.
      if (slot == uint32_t(kStencilSlot) && link) continue;
      return GL_INVALID_FRAMEBUFFER_OPERATION;
    }
    if (link) {
      if (!link->texture) return GL_INVALID_FRAMEBUFFER_OPERATION;
      if (!link->texture->immutable && !levelZeroAllocatedOnEveryFace(link->texture)) return GL_OUT_OF_MEMORY;
    }
    if (!size.found) {
      size.found = true;
      size.width = surface->width;
      size.height = surface->height;
      size.samples = uint32_t(surfaceSamples(surface));
    }
  }
  return 0;
}

uint32_t noAlphaColorSlots(const FramebufferState& state, uint32_t slotMask) {
  uint32_t mask = 0;
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = state.slots[slot];
    if (surface && (slotMask & (1u << slot)) && hasNoAlphaChannel(surface)) mask |= 1u << slot;
  }
  return mask;
}

/// The blend state replaces destination-alpha factors of render targets
/// without alpha; it is due again when that set changed while blending.
void noteNoAlphaColorMask(GlContext* ctx, FramebufferState& state, uint32_t mask) {
  if (mask == state.noAlphaColorMask) return;
  state.noAlphaColorMask = mask;
  if (GpuContextState* gpu = gpuOf(ctx); gpu && gpu->hardware.anyTargetBlends) updateHw(ctx, HwStateUpdate::Blend);
}

/// ES 3.0 requests run on the 3.1 implementation; rendering without
/// attachments is what the application asked for 3.1 to get.
bool noAttachmentRenderingAllowed(const GlContext* ctx) {
  return ctx->version.requestedGles31 || ctx->info.extensions.enabled[Ext_GL_ARB_framebuffer_no_attachments] != 0;
}

/// The sample count and size found, or the defaults of a framebuffer
/// without attachments.
void storeSize(const GlContext* ctx, FramebufferState& state, FoundSize size) {
  if (!size.found && noAttachmentRenderingAllowed(ctx) && state.defaultWidth != 0 && state.defaultHeight != 0) {
    size.found = true;
    size.width = state.defaultWidth;
    size.height = state.defaultHeight;
    size.samples = uint32_t(state.defaultSamples > 0 ? state.defaultSamples : 1);
  }
  if (!size.found) return;
  state.visual.samples = size.samples;
  state.samples = size.samples;
  if (size.width == state.width && size.height == state.height) return;
  state.width = size.width;
  state.height = size.height;
  state.sizeChangeWord = 0;
  state.sizeChangeCount = (state.sizeChangeCount + 1) % 18;
}

/// The window-system framebuffer is as large as the smallest of its
/// buffers; its drawable keeps them allocated, so nothing else is checked.
/// A slot whose buffer the window has not given yet (a front buffer not
/// asked for, say) is empty and sizes nothing: it would make the whole
/// framebuffer 0 x 0 for the viewport and scissor. Its samples are those of
/// its multisampled buffers, whichever slots the mask names: the buffers it
/// shows have one sample even in a multisampled window, and a clear of one
/// of them must not make the window single-sampled for the resolves.
void storeWindowSize(FramebufferState& state, uint32_t slotMask) {
  bool first = true;
  uint32_t samples = 1;
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = state.slots[slot];
    if (!surface || surface->width == 0 || surface->height == 0) continue;
    samples = std::max(samples, uint32_t(surfaceSamples(surface)));
    if (!(slotMask & (1u << slot))) continue;
    if (first || surface->width < state.width) state.width = surface->width;
    if (first || surface->height < state.height) state.height = surface->height;
    first = false;
  }
  if (!first) state.samples = samples;
}

/// The masks over every slot.
void recomputeSlotMasks(FramebufferState& state) {
  state.attachmentMask = state.allocatedMask = state.floatMask = state.componentTypeBits = 0;
  state.hasMultisampleAttachment = 0;
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = state.slots[slot];
    if (!surface) continue;
    const uint32_t bit = 1u << slot;
    state.attachmentMask |= bit;
    if (hasDeviceResource(surface)) state.allocatedMask |= bit;
    if (isFloatSurface(surface)) state.floatMask |= bit;
    if (surfaceSamples(surface) > 1 || (surface->storage && surface->storage->multisample))
      state.hasMultisampleAttachment = 1;
    if (slot < kColorSlotCount) state.componentTypeBits |= componentTypeBit(surface);
  }
}

/// The fragment colour clamp the draw framebuffer asks for.
void updateColorClamp(GlContext* ctx, const Framebuffer* framebuffer) {
  FramebufferDrawFacts& facts = framebufferDrawFacts(ctx);
  const GLenum clamp = ctx->raster.fragmentColorClamp;
  const bool floatTargets = (framebuffer->state.componentTypeBits & kComponentTypeFloat) != 0;
  const uint8_t clamped = clamp == GL_TRUE || (clamp == GL_FIXED_ONLY && !floatTargets) ? 1 : 0;
  facts.noMultisampleAttachment = framebuffer->state.hasMultisampleAttachment ? 0 : 1;
  // Each target's clamp bits follow its own format as well as the mode.
  updateHw(ctx, HwStateUpdate::ColorClamp);
  if (clamped == facts.clampFragmentColor) return;
  // The blend state carries the clamp.
  facts.clampFragmentColor = clamped;
  updateHw(ctx, HwStateUpdate::Blend);
}

/// The slots the draw writes. Second-source blending writes one
/// render target only.
GLenum buildDrawnMask(GlContext* ctx, FramebufferState& state, uint32_t slotMask) {
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, ctx->drawFramebuffer, slots);
  const bool secondSource = ctx->colorBuffer.dualSourceBlendUsed != 0;
  uint32_t drawn = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t slot = slots[i];
    if (secondSource && i > 0 && slot != -1) return GL_INVALID_OPERATION;
    if (slot >= 0 && (slotMask & (1u << slot)) && state.slots[slot]) drawn |= 1u << slot;
  }
  if (enabled(ctx, CapDepthTest) && state.slots[kDepthSlot] && (slotMask & kDepthBit)) drawn |= kDepthBit;
  if (enabled(ctx, CapStencilTest) && state.slots[kStencilSlot] && (slotMask & kStencilBit)) drawn |= kStencilBit;
  state.drawnMask = drawn;
  return 0;
}

GLenum finishValidation(GlContext* ctx, Framebuffer* framebuffer, GLenum target, bool notify) {
  if (target == GL_READ_FRAMEBUFFER) {
    updateFramebufferDerivedState(ctx, GL_READ_FRAMEBUFFER);
    return 0;
  }
  updateFramebufferDerivedState(ctx, target);
  prepareDrawAttachments(ctx, framebuffer, notify);
  return 0;
}

/// Framebuffers with an owner are validated on the slots their draw
/// buffers and read buffer name, and on every slot past the colour ones.
uint32_t ownedSlotMask(const Framebuffer* framebuffer, uint32_t slotMask, uint32_t drawBufferMask) {
  const FramebufferState& state = framebuffer->state;
  uint32_t mask = (slotMask & drawBufferMask & 0xFFu) | (slotMask & ~0xFFu);
  if (state.readBuffer != 0 && state.readSlot != -1) mask |= 1u << state.readSlot;
  return mask;
}

const RenderSurface* firstOccupiedSlot(const FramebufferState& state) {
  for (const RenderSurface* surface : state.slots)
    if (surface) return surface;
  return nullptr;
}

/// The visual's sample count follows the first attachment.
void deriveVisualSamples(Framebuffer* framebuffer) {
  const bool windowSystem = framebuffer->name == 0;
  if (windowSystem && settings().OGL_enableNonSharedMSAADefaultFbo != 1) return;
  const RenderSurface* first = firstOccupiedSlot(framebuffer->state);
  if (!first) return;
  FramebufferVisual& visual = framebuffer->state.visual;
  visual.samples = uint32_t(surfaceSamples(first));
  visual.multisample = visual.samples > 1 ? 1 : 0;
}

uint32_t pointModeFor(const GlContext* ctx, bool multisampled) {
  if (enabled(ctx, CapPointSprite) || ctx->version.core32) return kRasterAliased;
  if (multisampleEnabled(ctx) && multisampled) return kRasterMultisample;
  return enabled(ctx, CapPointSmooth) ? kRasterSmooth : kRasterAliased;
}

uint32_t lineModeFor(const GlContext* ctx, bool multisampled) {
  if (multisampleEnabled(ctx) && multisampled) return kRasterMultisample;
  const bool desktopCompatibility = !ctx->version.gles && !ctx->version.core32;
  return enabled(ctx, CapLineSmooth) && desktopCompatibility ? kRasterSmooth : kRasterAliased;
}

/// The draw framebuffer's multisample, coverage and point and line modes.
void deriveRasterModes(GlContext* ctx, const Framebuffer* framebuffer) {
  FramebufferDrawFacts& facts = framebufferDrawFacts(ctx);
  const FramebufferVisual& visual = framebuffer->state.visual;
  facts.multisample = visual.multisample;
  facts.samples = visual.samples;
  const bool multisampled = visual.multisample != 0;
  const bool coverageAllowed = multisampled && multisampleEnabled(ctx);
  facts.alphaToCoverage = coverageAllowed && enabled(ctx, CapSampleAlphaToCoverage) ? 1 : 0;
  facts.alphaToOne = coverageAllowed && enabled(ctx, CapSampleAlphaToOne) ? 1 : 0;
  updateHw(ctx, HwStateUpdate::AlphaToCoverage, facts.alphaToCoverage);
  updateHw(ctx, HwStateUpdate::AlphaToOne, facts.alphaToOne);
  updateHw(ctx, HwStateUpdate::SampleCoverage);
  // The modes the hardware context keeps, which the enables also derive.
  RasterState& raster = ctx->raster;
  const uint32_t pointMode = pointModeFor(ctx, multisampled);
  const uint32_t lineMode = lineModeFor(ctx, multisampled);
  if (pointMode != raster.pointRasterMode) {
    raster.pointRasterMode = pointMode;
    updateHw(ctx, HwStateUpdate::PointSize);
  }
  // A changed line mode re-derives the line state with antialiasing for
  // smooth lines; integer colour targets then turn it off again.
  const uint32_t integerBits = kComponentTypeInt | kComponentTypeUnsignedInt;
  const uint8_t antialiasingOff =
      lineMode == kRasterSmooth && (framebuffer->state.componentTypeBits & integerBits) ? 1 : 0;
  if (lineMode != raster.lineRasterMode || antialiasingOff != raster.lineAntialiasingOff) {
    raster.lineRasterMode = lineMode;
    raster.lineAntialiasingOff = antialiasingOff;
    updateHw(ctx, HwStateUpdate::LineWidth);
  }
  updateHw(ctx, HwStateUpdate::MultisampleRaster);
}

uint32_t formatDepthBits(const RenderSurface* surface) {
  if (surface->storage && surface->storage->format) return surface->storage->format->depthBits;
  return surface->format ? surface->format->depthBits : 0;
}

uint32_t formatStencilBits(const RenderSurface* surface) {
  if (surface->storage && surface->storage->format) return surface->storage->format->stencilBits;
  return surface->format ? surface->format->stencilBits : 0;
}

/// Depth and stencil of an object's visual, and the context's largest
/// stencil value.
void deriveDepthStencil(GlContext* ctx, Framebuffer* framebuffer, bool draw) {
  FramebufferState& state = framebuffer->state;
  FramebufferVisual& visual = state.visual;
  if (framebuffer->name != 0) {
    const RenderSurface* depth = state.slots[kDepthSlot];
    const RenderSurface* stencil = state.slots[kStencilSlot];
    visual.depthBits = depth ? formatDepthBits(depth) : 0;
    visual.hasDepth = visual.depthBits != 0 ? 1 : 0;
    visual.stencilBits = stencil ? formatStencilBits(stencil) : 0;
    visual.hasStencil = visual.stencilBits != 0 ? 1 : 0;
    visual.attachedSlotsCopy = state.attachmentMask;
  } else if (ctx->drawDrawable && drawableBindingHooks().format) {
    // The window's stencil is described by its drawable's format.
    visual.stencilBits = drawableBindingHooks().format(ctx->drawDrawable).stencilBits;
    visual.hasStencil = visual.stencilBits != 0 ? 1 : 0;
  }
  if (!draw) return;
  const uint32_t bits = visual.stencilBits;
  framebufferDrawFacts(ctx).maxStencilValue = bits == 0 ? 0 : (bits >= 32 ? ~0u : (1u << bits) - 1);
  updateHw(ctx, HwStateUpdate::Stencil);
}

bool isBgraOrder(const RenderSurface* surface) {
  switch (slotFormatClass(surface)) {
  case FormatClassBgr:
  case FormatClassBgra:
  case FormatClassBgrInteger:
  case FormatClassBgraInteger:
  case FormatClassBgrx: return true;
  default: return false;
  }
}

/// The layout an sRGB-capable 8-bit storage takes: by encoding, alpha and
/// channel order.
int16_t switchedFormatId(bool srgb, bool alpha, bool bgra) {
  if (srgb) return alpha ? (bgra ? 336 : 335) : (bgra ? 334 : 333);
  return alpha ? (bgra ? 323 : 322) : (bgra ? 320 : 319);
}

/// Storages that can be written either way follow GL_FRAMEBUFFER_SRGB.
void switchSrgbEncoding(GlContext* ctx, Framebuffer* framebuffer) {
  const bool srgbOn = enabled(ctx, CapFramebufferSrgb);
  for (RenderSurface* surface : framebuffer->state.slots) {
    if (!surface || !surface->storage) continue;
    SurfaceStorage& storage = *surface->storage;
    const uint32_t flags = storage.getEncodingFlags();
    if (!(flags & 1u) || ((flags & 2u) != 0) == srgbOn) continue;
    const bool alpha = (flags & 4u) != 0;
    const PixelFormatDescriptor* descriptor =
        pixelFormatOfLayout(switchedFormatId(srgbOn, alpha, isBgraOrder(surface)));
    if (!descriptor) continue;
    storage.internalFormat = srgbOn ? (alpha ? GL_SRGB8_ALPHA8 : GL_SRGB8) : (alpha ? GL_RGBA8 : GL_RGB8);
    storage.baseFormat = alpha ? GL_RGBA : GL_RGB;
    storage.setPixelFormat(descriptor);
    surface->format = descriptor;
    surface->formatId = uint16_t(descriptor->formatId);
  }
}

void deriveFramebufferState(GlContext* ctx, Framebuffer* framebuffer, bool draw) {
  if (!framebuffer) return;
  deriveVisualSamples(framebuffer);
  if (draw) deriveRasterModes(ctx, framebuffer);
  deriveDepthStencil(ctx, framebuffer, draw);
  switchSrgbEncoding(ctx, framebuffer);
}

} // namespace

FramebufferDrawFacts& framebufferDrawFacts(GlContext* ctx) {
  return *std::launder(reinterpret_cast<FramebufferDrawFacts*>(ctx->framebufferDrawRegion));
}

uint32_t drawBufferSlotTable(const GlContext* ctx, const Framebuffer* framebuffer, int32_t (&slots)[8]) {
  for (int32_t& slot : slots) slot = -1;
  if (!framebuffer) return 0;
  if (framebuffer->name == 0) {
    const uint32_t count = ctx->colorBuffer.drawBufferCount < 8 ? ctx->colorBuffer.drawBufferCount : 8;
    for (uint32_t i = 0; i < count; ++i) slots[i] = ctx->colorBuffer.drawBufferAttachment[i];
    return count;
  }
  const FramebufferState& state = framebuffer->state;
  const uint32_t count = state.drawBufferCount < 8 ? state.drawBufferCount : 8;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t slot = attachmentSlot(state.drawBuffers[i]);
    slots[i] = slot >= 0 && slot < int32_t(kColorSlotCount) ? slot : -1;
  }
  return count;
}

uint32_t renderTargetSlotTable(GlContext* ctx, const Framebuffer* framebuffer, int32_t (&slots)[8]) {
  const GpuContextState* gpu = gpuOf(ctx);
  if (!gpu) return drawBufferSlotTable(ctx, framebuffer, slots);
  const HardwareContext& hw = gpu->hardware;
  const uint32_t count = hw.renderTargetCount < 8 ? hw.renderTargetCount : 8;
  for (uint32_t i = 0; i < 8; ++i) slots[i] = i < count ? hw.renderTargetMap[i] : -1;
  return count;
}

GLenum validateFramebufferForRendering(GlContext* ctx, Framebuffer* framebuffer, GLenum target,
                                       uint32_t slotMask, bool notify) {
  FramebufferState& state = framebuffer->state;
  if (framebuffer->name == 0) {
    storeWindowSize(state, slotMask);
    state.noAlphaColorMask = 0;
    updateColorClamp(ctx, framebuffer);
    return finishValidation(ctx, framebuffer, target, notify);
  }
  int32_t targets[8];
  const uint32_t drawBufferMask = slotBits(targets, renderTargetSlotTable(ctx, framebuffer, targets));
  if (framebuffer->ownerContextId != 0) {
    slotMask = ownedSlotMask(framebuffer, slotMask, drawBufferMask);
    if (checkDrawReadBuffers(ctx, framebuffer, target) != GL_FRAMEBUFFER_COMPLETE)
      return GL_INVALID_FRAMEBUFFER_OPERATION;
  }
  FoundSize size;
  if (GLenum error = checkBackedSlots(state, slotMask, size)) return error;
  noteNoAlphaColorMask(ctx, state, noAlphaColorSlots(state, slotMask));
  storeSize(ctx, state, size);
  recomputeSlotMasks(state);
  // A read keeps the last draw's mask, but a slot emptied since then is
  // written by no draw: its bit would make every read out of memory.
  state.drawnMask &= state.attachmentMask;
  updateColorClamp(ctx, framebuffer);
  if (target != GL_READ_FRAMEBUFFER)
    if (GLenum error = buildDrawnMask(ctx, state, slotMask)) return error;
  if (!state.updateReadiness()) return GL_OUT_OF_MEMORY;
  return finishValidation(ctx, framebuffer, target, notify);
}

void updateFramebufferDerivedState(GlContext* ctx, GLenum target) {
  Framebuffer* draw = ctx->drawFramebuffer;
  Framebuffer* read = ctx->readFramebuffer;
  if (target == GL_READ_FRAMEBUFFER) {
    deriveFramebufferState(ctx, read, false);
    return;
  }
  deriveFramebufferState(ctx, draw, true);
  if (target == GL_FRAMEBUFFER && read != draw) deriveFramebufferState(ctx, read, false);
}

void prepareDrawAttachments(GlContext* ctx, Framebuffer* framebuffer, bool notify) {
  FramebufferDrawFacts& facts = framebufferDrawFacts(ctx);
  updateHw(ctx, HwStateUpdate::DrawFramebuffer);
  if (GpuContextState* gpu = gpuOf(ctx)) publishDrawSurfaces(ctx, *gpu);
  facts.yFlipped = framebuffer->isYFlipped(ctx) ? 1 : 0;
  facts.flipHeight = float(framebuffer->state.height - 1);
  facts.hazards.clear();
  facts.externalTextureCount = 0;
  int32_t targets[8];
  const uint32_t count = renderTargetSlotTable(ctx, framebuffer, targets);
  prepareTrackedAttachments(ctx, framebuffer->state, targets, count, notify);
}

void prepareDrawAttachmentsForTarget(GlContext* ctx, Framebuffer* framebuffer, GLenum target, bool notify) {
  if (target != GL_READ_FRAMEBUFFER) prepareDrawAttachments(ctx, framebuffer, notify);
}

} // namespace qa
