// glBlitFramebuffer and glApplyFramebufferAttachmentCMAAZAREL: the
// framebuffer steps both run before they touch pixels, the blit core and
// the post-process pass over the active draw buffers.
#include "core/resources/FramebufferBlit.h"

#include "core/context/CmaaFormats.h"
#include "core/context/ContextFlush.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/PostProcessServices.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/QueryManager.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "core/resources/detail/EntryChecks.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

#include <new>

namespace qa {
namespace {

constexpr GLbitfield kBlitBits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
/// The colour slots, and the window-system multisample colour buffer a
/// multisampled window is read through.
constexpr uint32_t kBlitColorSlotCount = 8;
constexpr int32_t kBlitMultisampleSourceSlot = 14;

GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx->commandBuffer) return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The error an incomplete framebuffer leaves: a window-system framebuffer
/// is incomplete only when its buffers could not be had.
void recordIncomplete(GlContext* ctx, const Framebuffer* framebuffer) {
  recordGlError(ctx, framebuffer->name ? GL_INVALID_FRAMEBUFFER_OPERATION : GL_OUT_OF_MEMORY);
}

/// The draw side shared by blits and the post-process pass: the drawable's
/// buffers brought up to date, the completeness check when one is due and
/// the cache flush a framebuffer bind asked for.
void prepareDrawFramebuffer(GlContext* ctx) {
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if ((ctx->flags & kDrawableDirty) && hooks.validateDraw) hooks.validateDraw(ctx);
  if (ctx->flags & (kDrawFramebufferUnchecked | kDepthStencilPrepareDirty | kDrawFramebufferDirty)) {
    checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, false, true);
    if (ctx->flushBeforeBlit) {
      if (GpuContextState* gpu = gpuOf(ctx)) flushCachesOrBatch(*gpu);
      ctx->flushBeforeBlit = 0;
    }
  }
}

/// The read side of a blit; false when the call ends here (with the
/// error recorded).
bool prepareReadFramebuffer(GlContext* ctx) {
  Framebuffer* read = ctx->readFramebuffer;
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (ctx->readDrawable == ctx->drawDrawable && read && read->name == 0 && (ctx->flags & kDrawableDirty) &&
      hooks.validateRead)
    hooks.validateRead(ctx);
  if (ctx->flags & kReadFramebufferDirty) {
    const GLenum result = checkFramebufferComplete(ctx, GL_READ_FRAMEBUFFER, false, false);
    if (result != 0 && result != GL_FRAMEBUFFER_COMPLETE) return false;
  }
  if (read && !read->state.complete) {
    recordIncomplete(ctx, read);
    return false;
  }
  return true;
}

bool blitArgumentsAccepted(GlContext* ctx, GLbitfield mask, GLenum filter) {
  if (mask & ~kBlitBits) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (filter != GL_NEAREST && filter != GL_LINEAR) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  if (filter == GL_LINEAR && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

/// Whether an attachment holds several samples: its storage's flag, or
/// its tracking's sample count.
bool isMultisampled(const RenderSurface* surface) {
  if (surface->storage) return surface->storage->multisample != 0;
  return surface->auxSurfRes && surface->auxSurfRes->samples > 1;
}

/// What one blit reads and writes, decided before anything is drawn.
struct BlitPlan {
  BlitRegionEdges edges;
  GLenum filter;
  const BlitRect* scissor;
  RenderSurface* colorSource;
  RenderSurface* colorTargets[8];
  int32_t colorSlots[8];
  uint32_t colorCount;
  RenderSurface* depth[2];
  RenderSurface* stencil[2];
};

int32_t readSlotOf(const GlContext* ctx, const Framebuffer* read) {
  if (read->name != 0)
    return read->state.readSlot;
  return ctx->colorBuffer.readBuffer == GL_NONE ? -1 : int32_t(ctx->colorBuffer.readBufferIndex);
}

RenderSurface* slotSurface(const Framebuffer* framebuffer, int32_t slot) {
  return slot >= 0 && uint32_t(slot) < kFramebufferSlotCount ? framebuffer->state.slots[slot] : nullptr;
}

const PixelFormatDescriptor* formatOf(const RenderSurface* surface) {
  if (surface->storage && surface->storage->format)
    return surface->storage->format;
  return surface->format;
}

/// A surface's component type; window-system images without a recorded
/// format are unsigned normalised.
uint32_t componentTypeOf(const RenderSurface* surface) {
  const PixelFormatDescriptor* format = formatOf(surface);
  return format && format->componentType ? format->componentType : GL_UNSIGNED_NORMALIZED;
}

bool isIntegerType(uint32_t type) { return type == GL_INT || type == GL_UNSIGNED_INT; }

/// The component classes of the draw framebuffer's colour attachments:
/// float or normalised, signed and unsigned integer.
struct ColorClasses {
  bool floatOrNormalized = false;
  bool signedInt = false;
  bool unsignedInt = false;
};

ColorClasses colorClassesOf(const Framebuffer* framebuffer) {
  ColorClasses classes;
  for (uint32_t slot = 0; slot < kBlitColorSlotCount; ++slot) {
    const RenderSurface* surface = framebuffer->state.slots[slot];
    if (!surface)
      continue;
    const uint32_t type = componentTypeOf(surface);
    classes.signedInt |= type == GL_INT;
    classes.unsignedInt |= type == GL_UNSIGNED_INT;
    classes.floatOrNormalized |= !isIntegerType(type);
  }
  return classes;
}

uint64_t extent(int32_t a, int32_t b) { return uint64_t(b > a ? int64_t(b) - a : int64_t(a) - b); }

/// The ES rule that a blit never writes the surface it reads.
bool esReadsItsDestination(GlContext* ctx, const Framebuffer* read, const Framebuffer* draw, int32_t readSlot,
                           GLbitfield mask) {
  const RenderSurface* source = slotSurface(read, readSlot);
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, draw, slots);
  if (!source || count == 0)
    return false;
  for (uint32_t i = 0; i < count; ++i)
    if (slots[i] >= 0 && slotSurface(draw, slots[i]) == source)
      return true;
  if ((mask & GL_DEPTH_BUFFER_BIT) && slotSurface(draw, kDepthSlot) == source)
    return true;
  return (mask & GL_STENCIL_BUFFER_BIT) && slotSurface(draw, kStencilSlot) == source;
}

bool multisampleRulesHold(const GlContext* ctx, const Framebuffer* read, const Framebuffer* draw,
                          const BlitRegionEdges& e) {
  const uint32_t readSamples = read->state.samples;
  const uint32_t drawSamples = draw->state.samples;
  if (readSamples <= 1 && drawSamples <= 1)
    return true;
  if (extent(e.srcX0, e.srcX1) != extent(e.dstX0, e.dstX1) || extent(e.srcY0, e.srcY1) != extent(e.dstY0, e.dstY1))
    return false;
  if (readSamples > 1 && drawSamples > 1 && readSamples != drawSamples)
    return false;
  if (!ctx->version.gles)
    return true;
  return drawSamples <= 1 && e.srcX0 == e.dstX0 && e.srcY0 == e.dstY0 && e.srcX1 == e.dstX1 && e.srcY1 == e.dstY1;
}

/// The colour part's checks; its source and targets go into \p plan.
bool planColor(GlContext* ctx, const Framebuffer* read, const Framebuffer* draw, int32_t readSlot, GLenum filter,
               BlitPlan& plan) {
  RenderSurface* source = read->state.samples > 1 && read->state.slots[kBlitMultisampleSourceSlot]
                              ? read->state.slots[kBlitMultisampleSourceSlot]
                              : slotSurface(read, readSlot);
  if (!source)
    return true;
  const uint32_t type = componentTypeOf(source);
  const ColorClasses classes = colorClassesOf(draw);
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, draw, slots);
  bool accepted = isIntegerType(type) ? filter != GL_LINEAR : classes.floatOrNormalized;
  accepted &= type != GL_INT || classes.signedInt;
  accepted &= type != GL_UNSIGNED_INT || classes.unsignedInt;
  if (ctx->version.gles) {
    accepted &= !hasYuvLayout(source);
    for (uint32_t i = 0; i < count; ++i)
      if (const RenderSurface* target = slotSurface(draw, slots[i]))
        accepted &= !hasYuvLayout(target);
  }
  if (!accepted) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  plan.colorSource = source;
  for (uint32_t i = 0; i < count; ++i) {
    RenderSurface* target = slotSurface(draw, slots[i]);
    if (!target)
      continue;
    if (ctx->version.gles && !checkMultisampleBlitFormats(ctx, source, target))
      return false;
    plan.colorSlots[plan.colorCount] = slots[i];
    plan.colorTargets[plan.colorCount++] = target;
  }
  return true;
}

/// The depth or stencil part's checks: false with GL_INVALID_OPERATION
/// for formats that do not match. A side without the attachment skips
/// the part (\p pair stays empty).
bool planDepthStencil(GlContext* ctx, const Framebuffer* read, const Framebuffer* draw, int32_t slot,
                      RenderSurface* (&pair)[2]) {
  RenderSurface* source = read->state.slots[slot];
  RenderSurface* target = draw->state.slots[slot];
  if (!source || !target)
    return true;
  if (!blitDepthStencilFormatsMatch(source, target)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  pair[0] = source;
  pair[1] = target;
  return true;
}

/// The descriptor whose depth and stencil sizes a surface holds: a
/// texture surface without storage follows a plane of its texture's split
/// storage, whose sizes are those of the texture's format.
const PixelFormatDescriptor* sizedFormatOf(const RenderSurface* surface) {
  if (!surface->storage && surface->textureLink && surface->textureLink->texture)
    return surface->textureLink->texture->format;
  return formatOf(surface);
}

uint32_t depthBitsOf(const RenderSurface* surface) {
  const PixelFormatDescriptor* format = sizedFormatOf(surface);
  return format ? format->depthBits : 0;
}

uint32_t stencilBitsOf(const RenderSurface* surface) {
  const PixelFormatDescriptor* format = sizedFormatOf(surface);
  return format ? format->stencilBits : 0;
}

/// The first and last compression-tracking paths of stencil and of depth
/// surfaces.
constexpr int32_t kFirstStencilPath = 7, kLastStencilPath = 10;
constexpr int32_t kFirstDepthPath = 5, kLastDepthPath = 6;

/// What a surface without storage holds by its compression tracking:
/// GL_STENCIL_INDEX on a stencil path or for the stencil plane of a split
/// texture storage, GL_DEPTH_COMPONENT on a depth path or for the other
/// plane of a texture with depth (window-system depth and stencil buffers
/// are such surfaces); 0 for any other surface.
uint32_t trackedPlaneContent(const RenderSurface* surface) {
  if (followsDepthPlane(surface)) return GL_DEPTH_COMPONENT;
  if (surface->storage || !surface->auxSurfRes) return 0;
  const int32_t path = surface->auxSurfRes->path;
  if ((surface->textureLink && surface->planeIndex == 1) || (path >= kFirstStencilPath && path <= kLastStencilPath))
    return GL_STENCIL_INDEX;
  return path >= kFirstDepthPath && path <= kLastDepthPath ? GL_DEPTH_COMPONENT : 0;
}

uint32_t ownerInternalFormat(const RenderSurface* surface) {
  if (surface->storage && surface->storage->internalFormat)
    return surface->storage->internalFormat;
  return surface->owner ? surface->internalFormat : 0;
}

void drawPlan(GlContext* ctx, const BlitPlan& plan) {
  for (uint32_t i = 0; i < plan.colorCount; ++i) {
    // A draw that cannot be made is skipped without an error.
    blitSurfaceRegion(ctx, plan.colorSource, kSurfaceImageMain, plan.colorTargets[i], kSurfaceImageMain,
                      plan.edges, BlitRegionOp::Color, plan.filter, plan.scissor);
  }
  if (plan.depth[0])
    blitDepthStencilRegion(ctx, plan.edges, plan.filter, plan.scissor, plan.depth[0], plan.depth[1], nullptr, nullptr);
  if (plan.stencil[0])
    blitDepthStencilRegion(ctx, plan.edges, plan.filter, plan.scissor, nullptr, nullptr, plan.stencil[0],
                           plan.stencil[1]);
}

} // namespace

bool checkMultisampleBlitFormats(GlContext* ctx, const RenderSurface* read, const RenderSurface* draw) {
  const uint32_t samples = read->storage ? read->storage->samples : uint32_t(read->allocatedSamples);
  const uint32_t readFormat = renderSurfaceInternalFormat(read);
  const uint32_t drawFormat = renderSurfaceInternalFormat(draw);
  if (samples < 2 || readFormat == 0 || drawFormat == 0 || readFormat == drawFormat)
    return true;
  const PixelFormatDescriptor* a = formatOf(read);
  const PixelFormatDescriptor* b = formatOf(draw);
  if (a && b && a->redBits == b->redBits && a->greenBits == b->greenBits && a->blueBits == b->blueBits &&
      a->alphaBits == b->alphaBits && isIntegerType(a->componentType) == isIntegerType(b->componentType))
    return true;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return false;
}

bool blitDepthStencilFormatsMatch(const RenderSurface* src, const RenderSurface* dst) {
  const uint32_t srcFormat = ownerInternalFormat(src);
  const uint32_t dstFormat = ownerInternalFormat(dst);
  if (!src->windowSystem && !dst->windowSystem && src->owner && dst->owner && srcFormat && dstFormat)
    return srcFormat == dstFormat;
  const SurfaceStorage* storage = src->storage;
  const uint32_t tracked = trackedPlaneContent(src);
  if ((storage && storage->hasStencil && !storage->isDepth) || tracked == GL_STENCIL_INDEX)
    return stencilBitsOf(src) == stencilBitsOf(dst);
  if ((storage && storage->isDepth) || tracked == GL_DEPTH_COMPONENT)
    return depthBitsOf(src) == depthBitsOf(dst);
  return false;
}

bool blitFramebufferCore(GlContext* ctx, int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                         int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1, GLbitfield mask,
                         GLenum filter, bool applyScissor) {
  if (!blitArgumentsAccepted(ctx, mask, filter))
    return false;
  Framebuffer* read = ctx->readFramebuffer;
  Framebuffer* draw = ctx->drawFramebuffer;
  if (!read || !draw)
    return true;
  const int32_t readSlot = readSlotOf(ctx, read);
  if (ctx->version.gles && esReadsItsDestination(ctx, read, draw, readSlot, mask)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  BlitPlan plan{};
  plan.edges = {srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1};
  const bool sameRectangles = srcX0 == dstX0 && srcY0 == dstY0 && srcX1 == dstX1 && srcY1 == dstY1;
  plan.filter = sameRectangles ? GL_NEAREST : filter;
  if (mask == 0 || srcX0 == srcX1 || srcY0 == srcY1 || dstX0 == dstX1 || dstY0 == dstY1)
    return true;
  if (!multisampleRulesHold(ctx, read, draw, plan.edges)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  const BlitRect scissor{ctx->hints.scissor[0][0], ctx->hints.scissor[0][1], ctx->hints.scissor[0][2],
                         ctx->hints.scissor[0][3]};
  plan.scissor = applyScissor && (ctx->hints.scissorEnableMask & 1u) ? &scissor : nullptr;
  // Every check runs before the first draw: a call that records an error
  // leaves both framebuffers as they were.
  if ((mask & GL_COLOR_BUFFER_BIT) && readSlot != -1 && !planColor(ctx, read, draw, readSlot, filter, plan))
    return false;
  if ((mask & GL_DEPTH_BUFFER_BIT) && !planDepthStencil(ctx, read, draw, kDepthSlot, plan.depth))
    return false;
  if ((mask & GL_STENCIL_BUFFER_BIT) && !planDepthStencil(ctx, read, draw, kStencilSlot, plan.stencil))
    return false;
  drawPlan(ctx, plan);
  return true;
}

void APIENTRY glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                                GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !conditionalRenderAllows(ctx)) return;
  // A blit may build its shader on first use, and building takes the
  // shader mutex: it is taken before the names, in the order every draw
  // and a context's destruction take the two.
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->framebufferTable);
  prepareDrawFramebuffer(ctx);
  Framebuffer* draw = ctx->drawFramebuffer;
  if (!draw) return;
  if (!draw->state.complete) return recordIncomplete(ctx, draw);
  if (!prepareReadFramebuffer(ctx)) return;
  if (draw->state.status && !draw->state.status->renderable) return;
  if (!detail::readyForStateChange(ctx)) return;
  blitFramebufferCore(ctx, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter, true);
}

namespace {

/// Whether the post-process can work on the attachment's format. Refused
/// before the pass starts: its own GL calls would otherwise fail on the
/// format one by one, with errors the application never caused.
bool cmaaCanProcess(const RenderSurface* surface) {
  const PixelFormatDescriptor* format = surfaceStoredFormat(surface);
  CmaaAttachmentFormats formats{};
  return format && cmaaAttachmentFormats(format->surfaceFormat, formats);
}

} // namespace

void APIENTRY glApplyFramebufferAttachmentCMAAZAREL() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !detail::readyForStateChange(ctx)) return;
  Framebuffer* draw = nullptr;
  int32_t slots[8];
  uint32_t count = 0;
  {
    NameTableLock lock(ctx->framebufferTable);
    prepareDrawFramebuffer(ctx);
    draw = ctx->drawFramebuffer;
    if (!draw) return;
    if (!draw->state.complete) return recordIncomplete(ctx, draw);
    count = drawBufferSlotTable(ctx, draw, slots);
  }
  // The pass compiles programs and binds objects of every name space
  // through the entry points, which take their own locks: it runs with
  // none held. The bound draw framebuffer keeps its reference meanwhile.
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i] < 0) continue;
    const RenderSurface* surface = draw->state.slots[slots[i]];
    if (!surface || isMultisampled(surface) || !cmaaCanProcess(surface)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    // The pass binds image units of formats only the driver's own passes
    // may use.
    ctx->internalOperationActive = 1;
    if (ctx->cmaaPostProcess) applyCmaa(*ctx->cmaaPostProcess, draw, uint32_t(slots[i]));
    ctx->internalOperationActive = 0;
  }
}

} // namespace qa
