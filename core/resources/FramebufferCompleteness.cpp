// Framebuffer completeness: the rules in order, glCheckFramebufferStatus,
// the cached check before use and the clear-buffer check.
#include "core/context/CurrentContext.h"
#include "core/context/DriverMutexes.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"

#include <initializer_list>

namespace qa {
namespace {

bool extensionEnabled(const GlContext* ctx, ExtensionIndex index) {
  return ctx->info.extensions.enabled[index] != 0;
}

/// Whether a stored format may sit in a slot: depth in 11, stencil in 12,
/// colour everywhere else.
bool formatFitsSlot(const PixelFormatDescriptor* format, uint32_t slot) {
  if (!format) return false;
  const bool depth = format->depthBits != 0;
  const bool stencil = format->stencilBits != 0;
  if (slot == uint32_t(kDepthSlot)) return depth;
  if (slot == uint32_t(kStencilSlot)) return stencil;
  return !depth && !stencil;
}

/// The base formats colour attachments may have.
constexpr GLenum kColorBaseFormats[] = {
    GL_RED,           GL_ALPHA,          GL_RGB,           GL_RGBA,
    GL_BGRA,          GL_RG,             GL_RG_INTEGER,    GL_RED_INTEGER,
    GL_RGB_INTEGER,   GL_RGBA_INTEGER,   kGlRedSnorm,      kGlRgSnorm,
    kGlRgbSnorm,      kGlRgbaSnorm,
};

bool isColorBaseFormat(GLenum base) {
  for (GLenum listed : kColorBaseFormats)
    if (listed == base) return true;
  return false;
}

/// The layered targets whose attachments pick a layer: 3D, 1D array, 2D
/// array and 2D multisample array.
bool hasAttachmentLayers(uint32_t targetIndex) {
  return targetIndex == 3 || targetIndex == 6 || targetIndex == 7 || targetIndex == 10;
}

/// Layered attachments address at most this many layers.
constexpr int32_t kMaxLayeredAttachmentLayers = 2048;

/// A layer of a texture image inside the texture, and a layered
/// attachment within the layers the hardware addresses.
bool layerFits(const RenderSurface* surface) {
  const TextureAttachment* link = surface->textureLink;
  if (!link || !link->texture || !hasAttachmentLayers(link->texture->targetIndex)) return true;
  const int32_t depth = link->texture->depth;
  return link->layered ? depth <= kMaxLayeredAttachmentLayers : link->layer < depth;
}

/// The slot rules of a colour format by its base format.
GLenum checkColorBaseFormat(const RenderSurface* surface, uint32_t slot) {
  const GLenum base = surface->format->baseInternalFormat;
  if (isColorBaseFormat(base))
    return slot < 8 ? 0 : GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  if (base == kGlLuminance && isAttachmentPrimaryYuvLayout(surface)) return 0;
  return GL_FRAMEBUFFER_UNSUPPORTED;
}

/// The rules of one attachment in their order: extent, layer, samples,
/// then the format against its slot.
GLenum checkAttachment(const GlContext* ctx, const RenderSurface* surface, uint32_t slot) {
  const ContextLimits& limits = ctx->info.limits;
  if (!surface->allocated || surface->width <= 0 || surface->height <= 0 ||
      uint32_t(surface->width) > limits.maxFramebufferWidth ||
      uint32_t(surface->height) > limits.maxFramebufferHeight)
    return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  if (!layerFits(surface)) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  if (surface->allocatedSamples > 16) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  if (!surface->format) return GL_FRAMEBUFFER_UNSUPPORTED;
  if (ctx->version.gles && surface->internalFormat == GL_DEPTH_COMPONENT32)
    return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  const PixelFormatDescriptor* format = surface->format;
  if (format->depthBits != 0 || format->stencilBits != 0 || slot >= 8)
    return formatFitsSlot(format, slot) ? 0 : GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  return checkColorBaseFormat(surface, slot);
}

/// The attachments of the mask, slot by slot.
GLenum checkFramebufferAttachments(const GlContext* ctx, const Framebuffer* framebuffer,
                                   uint32_t slotMask) {
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = framebuffer->state.slots[slot];
    if (!surface || !(slotMask & (1u << slot))) continue;
    if (GLenum status = checkAttachment(ctx, surface, slot)) return status;
  }
  return 0;
}

/// The attachment name of a slot of a framebuffer object.
GLenum attachmentOfSlot(uint32_t slot) {
  if (slot < 8) return GLenum(GL_COLOR_ATTACHMENT0 + slot);
  return slot == uint32_t(kDepthSlot) ? GLenum(GL_DEPTH_ATTACHMENT) : GLenum(GL_STENCIL_ATTACHMENT);
}

/// The image was attached before its texture last changed, and the
/// attachment follows one allocation of the texture, or follows no plane
/// of a split storage made since (a level attached while it lived in
/// system memory).
bool isStaleTextureAttachment(const RenderSurface* surface) {
  const TextureAttachment& link = *surface->textureLink;
  const TextureObject* texture = link.texture;
  const TextureStorage* storage = texture->storage;
  const bool singleResource = storage && storage->wholeResource();
  const bool planeNotFollowed = storage && !surface->storage && !surface->auxSurfRes &&
                                (storage->planes[0] || storage->planes[1]);
  return (surface->storage || singleResource || planeNotFollowed) && link.textureStamp != texture->changeCount;
}

/// The uses of the framebuffer through target have to see it again.
void markReattached(GlContext* ctx, const Framebuffer* framebuffer, GLenum target) {
  const bool draw = ctx->drawFramebuffer == framebuffer;
  const bool read = ctx->readFramebuffer == framebuffer;
  if (target == GL_READ_FRAMEBUFFER) {
    if (read) ctx->flags |= kReadFramebufferDirty;
  } else if (target == GL_DRAW_FRAMEBUFFER) {
    if (draw) ctx->flags |= kDrawFramebufferDirty | kDrawFramebufferUnchecked | (read ? kReadFramebufferDirty : 0);
  } else if (draw || read) {
    ctx->flags |= kDrawFramebufferDirty | kReadFramebufferDirty | kDrawFramebufferUnchecked;
  }
}

/// Attaches the slot's image again, as a single image, so that the
/// surface describes the texture as it is now.
void reattachTextureImage(GlContext* ctx, Framebuffer* framebuffer, uint32_t slot, GLenum target) {
  const TextureAttachment link = *framebuffer->state.slots[slot]->textureLink;
  TextureObject* texture = link.texture;
  // The slot's reference may be the texture's last while it is replaced.
  texture->addViewChainReference();
  attachTextureImage(framebuffer, ctx, target == GL_READ_FRAMEBUFFER ? GLenum(GL_READ_FRAMEBUFFER) : GLenum(GL_DRAW_FRAMEBUFFER),
                     link.textureTarget, link.textureName, texture, attachmentOfSlot(slot), link.level, link.layer,
                     false);
  texture->releaseTextureReference(ctx);
  markReattached(ctx, framebuffer, target);
}

/// Every face of the texture has each level of \p levels in its storage.
bool levelsPlacedOnEveryFace(const TextureObject& texture, uint32_t levels) {
  uint32_t mask = ~0u;
  for (uint32_t face = 0; face < texture.faceCount; ++face) mask &= texture.faces[face].allocatedLevelMask;
  return texture.faceCount != 0 && (mask & levels) == levels;
}

/// A mutable texture's levels may still live in system memory; rendering
/// needs level 0, which the storage is made from, and the attached level
/// in the GPU storage. Completeness does not depend on the placement: a
/// level that could not be placed is reported as missing storage by the
/// draw or clear that needs it. Without a way to make GPU buffers there is
/// nothing to place.
void placeAttachedLevel(GlContext* ctx, TextureObject* texture, int32_t level) {
  const uint32_t levels = 1u | (level > 0 && level < 32 ? 1u << level : 0u);
  if (contextHardwareOps().createSurfaceBuffer && !texture->immutable && !levelsPlacedOnEveryFace(*texture, levels))
    validateTextureStorage(ctx, texture, levels);
}

/// Every attached texture image exists and is in its texture's storage; a
/// stale attachment is made again; the surfaces take the images' current
/// shape.
GLenum checkTextureAttachments(GlContext* ctx, Framebuffer* framebuffer, GLenum target) {
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    RenderSurface* surface = framebuffer->state.slots[slot];
    if (!surface || !surface->textureLink) continue;
    const TextureAttachment& link = *surface->textureLink;
    TextureObject* texture = link.texture;
    const bool inRange = link.face >= 0 && uint32_t(link.face) < texture->faceCount &&
                         link.level >= 0 &&
                         uint32_t(link.level) < ctx->info.limits.textureLevelCount &&
                         texture->faces[link.face].levels;
    const TextureImage* image = inRange ? textureImage(texture, link.face, link.level) : nullptr;
    if (!image || !image->format || image->width <= 0 || image->height <= 0)
      return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    placeAttachedLevel(ctx, texture, link.level);
    if (framebuffer->name != 0 && isStaleTextureAttachment(surface)) {
      reattachTextureImage(ctx, framebuffer, slot, target);
      surface = framebuffer->state.slots[slot];
      if (!surface) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    }
    surface->width = image->width;
    surface->height = image->height;
    surface->format = image->format;
    surface->internalFormat = image->internalFormat;
    surface->requestedSamples = texture->samples;
    surface->allocatedSamples = texture->samples > 1 ? texture->samples : 1;
    surface->allocated = 1;
  }
  return 0;
}

int32_t surfaceSamples(const RenderSurface* surface) {
  return surface->allocatedSamples > 0 ? surface->allocatedSamples : 1;
}

/// What one pass over the slots found besides a failing status.
struct AttachmentKinds {
  bool any = false;
  bool renderbuffer = false;
  bool texture = false;
  /// The fixed-sample-locations flag of the first texture.
  bool fixedSampleLocations = true;
};

/// One pass over the slots: every attachment has the first one's sample
/// count, and the textures agree on layering, layered target and fixed
/// sample locations.
GLenum checkAttachmentAgreement(const Framebuffer* framebuffer, AttachmentKinds& kinds) {
  int32_t samples = 0;
  bool layered = false;
  uint32_t layeredTarget = 0;
  bool yuvInSlot0 = false;
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    const RenderSurface* surface = framebuffer->state.slots[slot];
    if (!surface) continue;
    if (!kinds.any) samples = surfaceSamples(surface);
    kinds.any = true;
    if (const TextureAttachment* link = surface->textureLink) {
      // A YUV texture renders only as colour attachment 0 of the primary
      // layout, and then alone among the textures.
      const bool yuv = getYuvLayoutFormat(surface) != 0;
      if (yuv && (slot != 0 || !isAttachmentPrimaryYuvLayout(surface)))
        return GL_FRAMEBUFFER_UNSUPPORTED;
      if (!yuv && yuvInSlot0) return GL_FRAMEBUFFER_UNSUPPORTED;
      yuvInSlot0 = yuvInSlot0 || yuv;
      const bool fixed = link->texture->fixedSampleLocations != 0;
      if (!kinds.texture) {
        kinds.texture = true;
        layered = link->layered != 0;
        layeredTarget = link->textureTarget;
        kinds.fixedSampleLocations = fixed;
      } else {
        if ((link->layered != 0) != layered) return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
        if (slot < 8 && layered && link->textureTarget != layeredTarget)
          return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
        if (fixed != kinds.fixedSampleLocations) return GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
      }
    } else {
      kinds.renderbuffer = true;
    }
    if (surfaceSamples(surface) != samples) return GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
  }
  return 0;
}

void clearRenderable(Framebuffer* framebuffer) {
  if (framebuffer->state.status) framebuffer->state.status->renderable = 0;
}

Framebuffer* framebufferForTarget(const GlContext* ctx, GLenum target) {
  return target == GL_READ_FRAMEBUFFER ? ctx->readFramebuffer : ctx->drawFramebuffer;
}

/// A depth or stencil attachment needs its preparation before use.
bool needsPreparation(const RenderSurface* surface) {
  return surface && (settings().OGL_forceResolve != 0 || surface->preparePending);
}

} // namespace

GLenum checkDrawReadBuffers(const GlContext* ctx, const Framebuffer* framebuffer, GLenum target) {
  // Desktop OpenGL 4.1 and later, and the ES-compatible desktop rules,
  // dropped the draw- and read-buffer completeness rules.
  const ContextVersion& version = ctx->version;
  const bool atLeast41 = !version.gles && (version.requestedMajor > 4 ||
                                           (version.requestedMajor == 4 && version.requestedMinor >= 1));
  if (framebuffer->name == 0 || framebuffer->ownerContextId != 0 || atLeast41 ||
      extensionEnabled(ctx, Ext_GL_ARB_ES2_compatibility))
    return GL_FRAMEBUFFER_COMPLETE;
  const FramebufferState& state = framebuffer->state;
  for (uint32_t i = 0; i < state.drawBufferCount && i < 8; ++i) {
    const int32_t slot = attachmentSlot(state.drawBuffers[i]);
    if (slot >= 0 && !state.slots[slot]) return GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER;
  }
  if (target != GL_DRAW_FRAMEBUFFER && state.readSlot != -1 &&
      (state.readBuffer == 0 || !state.slots[state.readSlot]))
    return GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER;
  return GL_FRAMEBUFFER_COMPLETE;
}

GLenum computeFramebufferStatus(GlContext* ctx, Framebuffer* framebuffer, GLenum target) {
  if (!framebuffer) return GL_FRAMEBUFFER_UNDEFINED;
  // A texture image's attachment record and surface are shared with every
  // framebuffer it is attached to, in any sharing context, and attaching
  // writes them under the shared names: they are read under them too.
  NameTableLock lock(ctx->textureTable);
  const FramebufferState& state = framebuffer->state;
  if (framebuffer->name == 0 && framebuffer->factory == nullptr)
    return state.visualKind == kVisualKindNone ? GL_FRAMEBUFFER_UNDEFINED
                                               : GL_FRAMEBUFFER_COMPLETE;
  if (GLenum status = checkTextureAttachments(ctx, framebuffer, target)) return status;
  if (GLenum status = checkFramebufferAttachments(ctx, framebuffer, kAllSlotsMask)) return status;
  const RenderSurface* depth = state.slots[kDepthSlot];
  const RenderSurface* stencil = state.slots[kStencilSlot];
  if (ctx->version.gles3x && depth && stencil && depth->owner != stencil->owner)
    return GL_FRAMEBUFFER_UNSUPPORTED;
  AttachmentKinds kinds;
  if (GLenum status = checkAttachmentAgreement(framebuffer, kinds)) return status;
  if (!kinds.any) {
    const bool noAttachmentsAllowed =
        ctx->version.requestedGles31 || extensionEnabled(ctx, Ext_GL_ARB_framebuffer_no_attachments);
    if (!(noAttachmentsAllowed && state.defaultWidth != 0 && state.defaultHeight != 0))
      return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;
  }
  const ContextVersion& version = ctx->version;
  if ((version.gles31OrLater || version.core32 || version.compat32) && kinds.renderbuffer &&
      kinds.texture && !kinds.fixedSampleLocations)
    return GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
  if (state.visualKind == kVisualKindNone) return GL_FRAMEBUFFER_UNDEFINED;
  if (framebuffer->ownerContextId != 0) return GL_FRAMEBUFFER_COMPLETE;
  return checkDrawReadBuffers(ctx, framebuffer, target);
}

GLenum checkFramebufferComplete(GlContext* ctx, GLenum target, bool prepareDepthStencil,
                                bool clearDrawDirty) {
  Framebuffer* framebuffer = framebufferForTarget(ctx, target);
  if (!framebuffer) return GL_FRAMEBUFFER_COMPLETE;
  const FramebufferState& state = framebuffer->state;
  bool both = false;
  if (target == GL_DRAW_FRAMEBUFFER && ctx->readFramebuffer == framebuffer) {
    const int32_t readSlot = state.readSlot;
    both = readSlot == -1 || (state.readBuffer != 0 && readSlot >= 0 && state.slots[readSlot]);
  }
  GLenum result = GL_FRAMEBUFFER_COMPLETE;
  const uint64_t due = kDrawFramebufferUnchecked | kReadFramebufferDirty | kDrawFramebufferDirty;
  if (ctx->flags & due) {
    // The attachments' shared surfaces are read, and their levels placed,
    // under the shared names; the shader mutex is taken before them, the
    // order every draw and a context's destruction keep, so that what the
    // validation below locks nests inside both.
    DriverMutexLock shaderLock(globalShaderMutex);
    NameTableLock lock(ctx->textureTable);
    const GLenum status = computeFramebufferStatus(ctx, framebuffer, target);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      framebuffer->state.complete = 0;
      clearRenderable(framebuffer);
      const char* label = framebuffer->label ? framebuffer->label : "";
      recordGlErrorWithMessage(ctx, GL_INVALID_FRAMEBUFFER_OPERATION,
                               "framebuffer %d, \"%s\" is not complete", int(framebuffer->name),
                               label);
      return GL_INVALID_FRAMEBUFFER_OPERATION;
    }
    if (GLenum error = validateFramebufferForRendering(ctx, framebuffer, target, kAllSlotsMask, true)) {
      framebuffer->state.complete = 0;
      clearRenderable(framebuffer);
      recordGlError(ctx, error);
      return error;
    }
    framebuffer->state.complete = 1;
    if (target == GL_READ_FRAMEBUFFER || both) ctx->flags &= ~kReadFramebufferDirty;
    if (target == GL_DRAW_FRAMEBUFFER || both) {
      ctx->flags &= ~kDrawFramebufferUnchecked;
      if (clearDrawDirty) ctx->flags &= ~kDrawFramebufferDirty;
    }
    result = 0;
  }
  if (prepareDepthStencil) {
    // The preparation itself belongs to the surfaces' storage; what is due
    // has been noted on them.
    for (int32_t slot : {kDepthSlot, kStencilSlot})
      if (RenderSurface* surface = framebuffer->state.slots[slot]; needsPreparation(surface))
        surface->preparePending = 0;
    // Depth and stencil the CPU pixel path wrote reach the storage before
    // the GPU renders with them again; a packed attachment in both slots
    // synchronises once.
    if (ctx->flags & kDepthStencilCpuWritten) {
      for (int32_t slot : {kDepthSlot, kStencilSlot})
        syncSurfaceWrittenByCpu(ctx, framebuffer->state.slots[slot]);
      ctx->flags &= ~kDepthStencilCpuWritten;
    }
    ctx->flags &= ~kDepthStencilPrepareDirty;
  }
  return result;
}

GLenum validateDrawFramebufferForClear(GlContext* ctx, uint32_t slotMask) {
  Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer) return 0;
  GLenum status = checkTextureAttachments(ctx, framebuffer, GL_DRAW_FRAMEBUFFER);
  if (status == 0 && (framebuffer->name != 0 || framebuffer->factory != nullptr))
    status = checkFramebufferAttachments(ctx, framebuffer, slotMask);
  if (status) {
    recordGlError(ctx, GL_INVALID_FRAMEBUFFER_OPERATION);
    return status;
  }
  if (GLenum error = validateFramebufferForRendering(ctx, framebuffer, GL_DRAW_FRAMEBUFFER, slotMask, true)) {
    recordGlError(ctx, GL_INVALID_FRAMEBUFFER_OPERATION);
    return error;
  }
  return 0;
}

GLenum APIENTRY glCheckFramebufferStatus(GLenum target) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return 0;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  if (target == GL_FRAMEBUFFER) target = GL_DRAW_FRAMEBUFFER;
  if (target != GL_DRAW_FRAMEBUFFER && target != GL_READ_FRAMEBUFFER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return 0;
  }
  NameTableLock lock(ctx->framebufferTable);
  return computeFramebufferStatus(ctx, framebufferForTarget(ctx, target), target);
}

} // namespace qa
