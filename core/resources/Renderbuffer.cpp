// Renderbuffer records, their storage and queries, binding and the
// window-system renderbuffers.
#include "core/resources/Renderbuffer.h"

#include "core/context/DebugOutput.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/InternalFormatSamples.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"

#include <GL/glcorearb.h>

#include <cstdlib>
#include <new>

namespace qa {
namespace {

bool extensionEnabled(const GlContext* ctx, ExtensionIndex index) {
  return ctx->info.extensions.enabled[index] != 0;
}

/// The ES formats that depend on an extension, and which ones accept them.
enum class EsFormatRule { Always, FloatOrHalfFloat, HalfFloat, Float };

// One accepted format and the condition under which it is accepted; the rule is evaluated per
// call, since it depends on the context's extensions.
struct EsRenderbufferFormat {
  GLenum format;
  EsFormatRule rule;
};

// Searched from the top by validateEsRenderbufferFormat, and a format without a row is rejected.
// The unsized GL_DEPTH_COMPONENT and GL_DEPTH_STENCIL have no row, so an ES context refuses them
// even though storageShape can map them.
constexpr EsRenderbufferFormat kEsRenderbufferFormats[] = {
    {GL_RGB8, EsFormatRule::Always},
    {GL_RGBA4, EsFormatRule::Always},
    {GL_RGB5_A1, EsFormatRule::Always},
    {GL_RGBA8, EsFormatRule::Always},
    {GL_RGB10_A2, EsFormatRule::Always},
    {GL_RGB565, EsFormatRule::Always},
    {GL_SRGB8_ALPHA8, EsFormatRule::Always},
    {GL_R8, EsFormatRule::Always},
    {GL_RG8, EsFormatRule::Always},
    {GL_R8I, EsFormatRule::Always},
    {GL_R8UI, EsFormatRule::Always},
    {GL_R16I, EsFormatRule::Always},
    {GL_R16UI, EsFormatRule::Always},
    {GL_R32I, EsFormatRule::Always},
    {GL_R32UI, EsFormatRule::Always},
    {GL_RG8I, EsFormatRule::Always},
    {GL_RG8UI, EsFormatRule::Always},
    {GL_RG16I, EsFormatRule::Always},
    {GL_RG16UI, EsFormatRule::Always},
    {GL_RG32I, EsFormatRule::Always},
    {GL_RG32UI, EsFormatRule::Always},
    {GL_RGBA8I, EsFormatRule::Always},
    {GL_RGBA8UI, EsFormatRule::Always},
    {GL_RGBA16I, EsFormatRule::Always},
    {GL_RGBA16UI, EsFormatRule::Always},
    {GL_RGBA32I, EsFormatRule::Always},
    {GL_RGBA32UI, EsFormatRule::Always},
    {GL_RGB10_A2UI, EsFormatRule::Always},
    {GL_DEPTH_COMPONENT16, EsFormatRule::Always},
    {GL_DEPTH_COMPONENT24, EsFormatRule::Always},
    {GL_DEPTH_COMPONENT32F, EsFormatRule::Always},
    {GL_DEPTH24_STENCIL8, EsFormatRule::Always},
    {GL_DEPTH32F_STENCIL8, EsFormatRule::Always},
    {GL_STENCIL_INDEX8, EsFormatRule::Always},
    {GL_R16F, EsFormatRule::FloatOrHalfFloat},
    {GL_RG16F, EsFormatRule::FloatOrHalfFloat},
    {GL_RGBA16F, EsFormatRule::FloatOrHalfFloat},
    {GL_RGB16F, EsFormatRule::HalfFloat},
    {GL_R32F, EsFormatRule::Float},
    {GL_RG32F, EsFormatRule::Float},
    {GL_RGBA32F, EsFormatRule::Float},
    {GL_R11F_G11F_B10F, EsFormatRule::Float},
};

// The two extensions do not imply each other here. With just GL_EXT_color_buffer_float enabled,
// GL_RGBA16F and GL_RGBA32F pass but GL_RGB16F fails; with just the half-float extension,
// GL_RGBA16F and GL_RGB16F pass and GL_RGBA32F fails.
bool esRuleHolds(const GlContext* ctx, EsFormatRule rule) {
  const bool floats = extensionEnabled(ctx, Ext_GL_EXT_color_buffer_float);
  const bool halfFloats = extensionEnabled(ctx, Ext_GL_EXT_color_buffer_half_float);
  switch (rule) {
  case EsFormatRule::Always:
    return true;
  case EsFormatRule::FloatOrHalfFloat:
    return floats || halfFloats;
  case EsFormatRule::HalfFloat:
    return halfFloats;
  case EsFormatRule::Float:
    return floats;
  }
  return false;
}

/// How a storage call's internal format is stored: the packed depth-stencil
/// formats as a depth half plus a stencil companion.
struct StorageShape {
  // Selects storePacked over storeNotPacked; when it is false, packedInternalFormat is 0.
  bool packed;
  /// The format of the main surface.
  GLenum mainFormat;
  /// The internal format the renderbuffer reports for packed storage.
  GLenum packedInternalFormat;
};

// Replaces unsized depth formats by sized ones. GL_DEPTH_STENCIL becomes a GL_DEPTH_COMPONENT24
// main surface reported as GL_DEPTH24_STENCIL8, and GL_DEPTH_COMPONENT becomes plain
// GL_DEPTH_COMPONENT24. Colour formats and GL_STENCIL_INDEX8 pass through the default case
// unchanged.
StorageShape storageShape(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_DEPTH_STENCIL:
  case GL_DEPTH24_STENCIL8:
    return {true, GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8};
  case GL_DEPTH32F_STENCIL8:
    return {true, GL_DEPTH_COMPONENT32F, GL_DEPTH32F_STENCIL8};
  case GL_DEPTH_COMPONENT:
    return {false, GL_DEPTH_COMPONENT24, 0};
  default:
    return {false, internalFormat, 0};
  }
}

/// The main surface ready for new storage: its old allocation dropped, or
/// a new one made. created tells which; false after GL_OUT_OF_MEMORY.
bool readySurface(GlContext* ctx, Renderbuffer* renderbuffer, RenderSurface*& surface,
                  bool& created) {
  created = false;
  // An existing surface object is emptied and reused rather than replaced, so its address stays
  // the same for framebuffers that have it attached. Its auxiliary surface goes too, as it
  // belonged to the old storage.
  if (surface) {
    releaseSurfaceAllocation(surface);
    releaseAuxSurface(surface);
    return true;
  }
  // surface is a reference: the new pointer lands directly in whatever the caller passed, either a
  // field of the renderbuffer or a local that is published later.
  surface = createRenderbufferSurface(renderbuffer, renderbuffer->name, false);
  if (!surface) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  created = true;
  return true;
}

/// Framebuffers bound in the context that hold the surface are checked
/// again before their next use.
void markFramebuffersHolding(GlContext* ctx, const RenderSurface* surface) {
  // Draw and read are tested separately because they may be different framebuffers, and each has
  // its own way of being marked.
  if (ctx->drawFramebuffer && ctx->drawFramebuffer->hasAttachment(surface))
    markDrawFramebufferChanged(ctx);
  if (ctx->readFramebuffer && ctx->readFramebuffer->hasAttachment(surface))
    ctx->flags |= kReadFramebufferDirty;
}

} // namespace

// The settings are consulted in order of strength. A request for 4 samples becomes 1 with
// OGL_disableMSAA, stays 4 without OGL_enableCMAA, becomes 1 when OGL_cmaaOverridesMSAA is also
// set, and otherwise stays 4 while the post-process is flagged. Counts of 0 and 1 come back
// unchanged, so 0 still means not multisampled.
int32_t effectiveSampleCount(GlContext* ctx, int32_t samples) {
  if (samples <= 1) return samples;
  const SettingsValues& s = settings();
  if (s.OGL_disableMSAA) return 1;
  if (!s.OGL_enableCMAA) return samples;
  if (s.OGL_cmaaOverridesMSAA) return 1;
  // A multisampled target keeps the post-process from running at
  // presentation: it would undo the samples.
  if (ctx->cmaaPostProcessOptional) ctx->cmaaPostProcessOptional->errorFlags |= 1;
  return samples;
}

namespace {

/// Gives an allocated surface a storage of kind describing its image and
/// the storage its GPU memory on the context's device; false after
/// GL_OUT_OF_MEMORY, the surface then holding no allocation.
bool giveSurfaceStorage(GlContext* ctx, RenderSurface* surface, SurfaceStorageKind kind,
                        const ExternalImageDesc* image = nullptr) {
  // The surface must already carry its format, internal format and allocatedSamples, because the
  // storage is described from those fields and not from parameters.
  if (!createSurfaceStorage(surface, kind)) {
    releaseSurfaceAllocation(surface);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  // The description is completed before memory is requested below, so that allocate works from a
  // storage whose format and sample count are already set.
  SurfaceStorage* storage = surface->storage;
  storage->setPixelFormat(surface->format);
  storage->internalFormat = surface->internalFormat;
  storage->samples = uint32_t(surface->allocatedSamples);
  // The flag needs more than one sample: allocatedSamples of 1 gives 0, and 4 gives 1.
  storage->multisample = surface->allocatedSamples > 1 ? 1 : 0;
  storage->noteSrgbFormat(surface->internalFormat);
  FramebufferState* framebuffer = ctx->drawFramebuffer ? &ctx->drawFramebuffer->state : nullptr;
  // An external image brings its memory: the storage shares its buffer.
  const bool stored = image && image->resource
                          ? importStorageBuffer(surface, ctx->kernelDevice, *image->resource)
                          : storage->allocate(ctx->kernelDevice, framebuffer);
  // A failed import and a failed allocation end alike: the surface is emptied and GL_OUT_OF_MEMORY
  // is recorded, so callers have no error of their own to add.
  if (!stored) {
    releaseSurfaceAllocation(surface);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

/// A colour image of \p samples samples: one the colour paths follow.
bool isTrackedColor(GLenum internalFormat, int32_t samples) {
  // Counts of 0 and 1 are both looked up as 1. A negative path, or one above
  // kSurfResPathMultisampleColor, sends the image to a storage instead.
  const int32_t path = surfResPathOf(internalFormat, uint32_t(samples > 1 ? samples : 1), kSurfResRenderbuffer);
  return path >= 0 && path <= kSurfResPathMultisampleColor;
}

/// Allocates a renderbuffer surface's image on the tracked path, with the
/// draw framebuffer's state; false (the error recorded) when it cannot be
/// made.
bool trackRenderbufferSurface(GlContext* ctx, RenderSurface* surface, const PixelFormatDescriptor* format,
                              GLenum internalFormat, int32_t samples, int32_t width, int32_t height) {
  FramebufferState* framebuffer = ctx->drawFramebuffer ? &ctx->drawFramebuffer->state : nullptr;
  // The count is raised to at least 1 while multisampling travels as a separate flag: 0 samples is
  // passed as 1 and false, 4 samples as 4 and true.
  const uint32_t count = uint32_t(samples > 1 ? samples : 1);
  return allocateStorage(surface, ctx, framebuffer, count, samples > 1, internalFormat, width, height, format);
}

// Replaces whatever storage the renderbuffer had with a single image. The old allocations are
// dropped first, so a failure further down leaves the surface described but without memory; the
// previous image is not restored.
void storeNotPacked(GlContext* ctx, Renderbuffer* renderbuffer, const PixelFormatDescriptor* format,
                    GLenum internalFormat, int32_t samples, int32_t width, int32_t height,
                    const ExternalImageDesc* image) {
  bool created = false;
  if (!readySurface(ctx, renderbuffer, renderbuffer->mainSurface, created)) return;
  // A stencil companion left from earlier packed storage is emptied but kept, ready for reuse by
  // readySurface if packed storage returns.
  if (RenderSurface* stencil = renderbuffer->stencilSurface) {
    releaseSurfaceAllocation(stencil);
    releaseAuxSurface(stencil);
  }
  renderbuffer->packedFormat = nullptr;
  renderbuffer->packedInternalFormat = 0;
  RenderSurface* main = renderbuffer->mainSurface;
  // The formats are written before the size check, so a zero-sized storage, which is legal, still
  // records its new format and simply has no allocation.
  main->internalFormat = internalFormat;
  main->format = format;
  if (width <= 0 || height <= 0) return;
  // Colour images are tracked. An external image brings its memory, which
  // a storage shares; depth and stencil images stay in storages until
  // their tracking follows them.
  if (!(image && image->resource) && isTrackedColor(internalFormat, samples)) {
    // The result can be dropped because nothing follows on this path and the error has already
    // been recorded.
    trackRenderbufferSurface(ctx, main, format, internalFormat, samples, width, height);
    return;
  }
  if (allocateSurfaceStorage(main, format, internalFormat, width, height, samples))
    giveSurfaceStorage(ctx, main, renderbufferStorageKind(internalFormat), image);
}

// Builds packed storage as two surfaces of equal size and sample count. The rule kept throughout
// is both halves or neither: whenever one cannot be made, the other loses its allocation as well.
void storePacked(GlContext* ctx, Renderbuffer* renderbuffer, const StorageShape& shape,
                 const PixelFormatDescriptor* packedFormat, int32_t samples, int32_t width,
                 int32_t height) {
  // Each half gets a pixel format of its own; packedFormat describes the combination and is merely
  // remembered on the renderbuffer.
  const PixelFormatDescriptor* depthFormat =
      choosePixelFormatForRenderbuffer(*ctx, shape.mainFormat, FormatClassNone);
  const PixelFormatDescriptor* stencilFormat =
      choosePixelFormatForRenderbuffer(*ctx, GL_STENCIL_INDEX, FormatClassNone);
  bool mainCreated = false;
  if (!readySurface(ctx, renderbuffer, renderbuffer->mainSurface, mainCreated)) return;
  bool stencilCreated = false;
  if (!readySurface(ctx, renderbuffer, renderbuffer->stencilSurface, stencilCreated)) {
    // Undoes just what this call made. A main surface that existed before the call stays in place,
    // emptied, since framebuffers may have it attached.
    if (mainCreated) {
      destroyRenderSurface(renderbuffer->mainSurface);
      renderbuffer->mainSurface = nullptr;
    }
    return;
  }
  // Written once both surfaces exist, so the packed fields do not announce a stencil half that
  // could not be created.
  renderbuffer->packedInternalFormat = shape.packedInternalFormat;
  renderbuffer->packedFormat = packedFormat;
  RenderSurface* main = renderbuffer->mainSurface;
  RenderSurface* stencil = renderbuffer->stencilSurface;
  main->internalFormat = shape.mainFormat;
  main->format = depthFormat;
  stencil->internalFormat = GL_STENCIL_INDEX;
  stencil->format = stencilFormat;
  if (width <= 0 || height <= 0) return;
  if (!allocateSurfaceStorage(main, depthFormat, shape.mainFormat, width, height, samples))
    return;
  if (!allocateSurfaceStorage(stencil, stencilFormat, GL_STENCIL_INDEX, width, height, samples)) {
    // The depth half was already allocated at this point and would otherwise remain without its
    // stencil.
    releaseSurfaceAllocation(main);
    return;
  }
  // The depth and stencil halves live in separate surfaces.
  if (!giveSurfaceStorage(ctx, main, kStorageRenderbufferDepth) ||
      !giveSurfaceStorage(ctx, stencil, kStorageRenderbufferStencil)) {
    // giveSurfaceStorage empties just the surface it failed on. If the depth half failed, the
    // stencil half still holds the allocation made above; if the stencil half failed, the depth
    // half holds a complete storage. Releasing both covers either case.
    releaseSurfaceAllocation(main);
    releaseSurfaceAllocation(stencil);
  }
}

// Answers with the initial state of a renderbuffer that has had no storage: zero sizes and
// samples, and a default internal format that differs between ES and desktop GL. An unknown pname
// returns the error and leaves out untouched.
uint32_t queryWithoutSurface(const GlContext* ctx, uint32_t pname, int32_t* out) {
  switch (pname) {
  case GL_RENDERBUFFER_SAMPLES:
  case GL_RENDERBUFFER_WIDTH:
  case GL_RENDERBUFFER_HEIGHT:
  case GL_RENDERBUFFER_RED_SIZE:
  case GL_RENDERBUFFER_GREEN_SIZE:
  case GL_RENDERBUFFER_BLUE_SIZE:
  case GL_RENDERBUFFER_ALPHA_SIZE:
  case GL_RENDERBUFFER_DEPTH_SIZE:
  case GL_RENDERBUFFER_STENCIL_SIZE:
    *out = 0;
    return 0;
  case GL_RENDERBUFFER_INTERNAL_FORMAT:
    *out = ctx->version.gles ? GL_RGBA4 : GL_RGBA;
    return 0;
  default:
    return GL_INVALID_ENUM;
  }
}

} // namespace

Renderbuffer* createRenderbuffer(uint32_t name, ObjectFactoryOps* factory) {
  // The zero fill makes both surfaces, the label and the packed fields start as null or 0. Memory
  // from calloc must go back through std::free, which is why destroyRenderbuffer calls the
  // destructor by hand instead of using delete.
  void* memory = std::calloc(1, sizeof(Renderbuffer));
  if (!memory) return nullptr;
  auto* renderbuffer = new (memory) Renderbuffer();
  renderbuffer->name = name;
  renderbuffer->factory = factory;
  // Relaxed order is enough, as no other thread can know the object yet. This first reference
  // belongs to the caller.
  renderbuffer->refCount.store(1, std::memory_order_relaxed);
  return renderbuffer;
}

// The context is not used, so a null one is fine; createWindowSystemRenderbuffer relies on that.
// Either surface may be null, as with a renderbuffer that was bound but given no storage.
void destroyRenderbuffer(GlContext*, Renderbuffer* renderbuffer) {
  for (RenderSurface* surface : {renderbuffer->mainSurface, renderbuffer->stencilSurface}) {
    if (!surface) continue;
    releaseAuxSurface(surface);
    destroyRenderSurface(surface);
  }
  std::free(renderbuffer->label);
  renderbuffer->~Renderbuffer();
  std::free(renderbuffer);
}

void releaseRenderbuffer(Renderbuffer* renderbuffer, GlContext* ctx) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes writes by threads that dropped theirs earlier visible before
  // destruction starts.
  if (renderbuffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (renderbuffer->factory)
    renderbuffer->factory->destroy(ctx, renderbuffer);
  else
    destroyRenderbuffer(ctx, renderbuffer);
}

bool prepareRenderbufferSurfaces(GlContext* ctx, Renderbuffer* renderbuffer, bool withStencil,
                                 uint32_t packedInternalFormat,
                                 const PixelFormatDescriptor* packedFormat) {
  bool mainCreated = false;
  // Works on a local copy so that a main surface created here reaches the renderbuffer only after
  // the stencil surface is ready too; on failure it is destroyed without the field having pointed
  // to it.
  RenderSurface* main = renderbuffer->mainSurface;
  if (!readySurface(ctx, renderbuffer, main, mainCreated)) return false;
  if (withStencil) {
    bool stencilCreated = false;
    if (!readySurface(ctx, renderbuffer, renderbuffer->stencilSurface, stencilCreated)) {
      if (mainCreated) destroyRenderSurface(main);
      return false;
    }
  }
  renderbuffer->mainSurface = main;
  // Without a stencil the packed fields are cleared, whatever the caller passed for them.
  renderbuffer->packedInternalFormat = withStencil ? packedInternalFormat : 0;
  renderbuffer->packedFormat = withStencil ? packedFormat : nullptr;
  return true;
}

uint32_t validateEsRenderbufferFormat(const GlContext* ctx, uint32_t internalFormat) {
  for (const EsRenderbufferFormat& row : kEsRenderbufferFormats)
    if (row.format == internalFormat) return esRuleHolds(ctx, row.rule) ? 0 : GL_INVALID_ENUM;
  return GL_INVALID_ENUM;
}

bool hasValidHandle(const ExternalImageDesc& image) {
  // Zero is a valid file descriptor but not a valid global name. With a nonzero handleKind, handle
  // 0 passes and 0xFFFFFFFF, which reads as -1, fails; with handleKind 0, handle 0 fails.
  return image.handleKind != 0 ? int32_t(image.handle) >= 0 : image.handle != 0;
}

// All argument checks come before the store step, so a call rejected with an error there leaves
// the old storage intact. The caller holds the renderbuffer table's lock, as the entry points do.
void renderbufferStorage(GlContext* ctx, Renderbuffer* renderbuffer, int32_t samples,
                         uint32_t internalFormat, int32_t width, int32_t height,
                         const ExternalImageDesc* image) {
  const int32_t maxSize = int32_t(ctx->info.limits.maxRenderbufferSize);
  if (samples < 0 || width < 0 || height < 0 || width > maxSize || height > maxSize) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // An image with a valid handle skips the ES format table, since its format comes from the image
  // and not from the application.
  if (ctx->version.gles && (!image || !hasValidHandle(*image))) {
    if (uint32_t error = validateEsRenderbufferFormat(ctx, internalFormat)) {
      recordGlError(ctx, error);
      return;
    }
  }
  const PixelFormatDescriptor* format =
      image && image->descriptor
          ? image->descriptor
          : choosePixelFormatForRenderbuffer(*ctx, internalFormat, FormatClassNone);
  if (!format) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Kept apart because samples is overwritten below. A request for 4 that the settings reduce to 1
  // is allocated with 1 but remembered as 4 in requestedSamples.
  const int32_t requested = samples;
  // The sample query reports a format without counts, and the call goes on.
  if (uint32_t error = internalFormatSamplesError(*ctx, GL_RENDERBUFFER, *format, 1))
    recordGlError(ctx, error);
  if (!chooseRenderbufferSampleCount(*ctx, GL_RENDERBUFFER, *format, samples, 1)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  samples = effectiveSampleCount(ctx, samples);
  const StorageShape shape = storageShape(internalFormat);
  if (shape.packed)
    storePacked(ctx, renderbuffer, shape, format, samples, width, height);
  else
    storeNotPacked(ctx, renderbuffer, format, shape.mainFormat, samples, width, height, image);
  // Null when the surface itself could not be created; the error is already recorded and there is
  // nothing to describe.
  RenderSurface* main = renderbuffer->mainSurface;
  if (!main) return;
  main->width = width;
  main->height = height;
  main->requestedSamples = requested;
  // Needed even though the surface's address is unchanged: its size, format or samples may differ
  // now, which can alter a framebuffer's completeness.
  markFramebuffersHolding(ctx, main);
}

uint32_t getRenderbufferParameter(const GlContext* ctx, const Renderbuffer* renderbuffer,
                                  uint32_t pname, int32_t* out) {
  if (renderbuffer && renderbuffer->mainSurface)
    return renderbuffer->mainSurface->queryParameter(pname, out);
  return queryWithoutSurface(ctx, pname, out);
}

void bindRenderbuffer(GlContext* ctx, uint32_t name) {
  ObjectNameTable* table = ctx->renderbufferTable;
  if (Renderbuffer* bound = ctx->boundRenderbuffer) {
    // Compares objects, not names: if the bound object was deleted and its name now stands for
    // another one, the bind must go through.
    if (findObject(table, name) == bound) {
      if (ctx->debugOutput.debugOutputEnabled) {
        const char* label = getLabel(table, name);
        postDriverMessage(ctx, DriverMessage::RedundantRenderbufferBind, int(name),
                          label ? label : "");
      }
      return;
    }
    // The binding is cleared before the reference is dropped, because that drop may destroy the
    // object and the context must not still point to it.
    ctx->boundRenderbuffer = nullptr;
    ctx->renderbufferBound = 0;
    releaseRenderbuffer(bound, ctx);
  }
  if (name == 0) return;
  NamedObjectHeader* object = findObject(table, name);
  if (!object) {
    // A name gets its object on first bind. The second lookup doubles as the success test, and if
    // it finds nothing the context is left with no renderbuffer bound.
    insertNewObject(table, ctx, getRenderbufferFactoryOps(), name);
    object = findObject(table, name);
  }
  if (!object) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // The binding owns this reference; the releaseRenderbuffer call above gives it back at the next
  // change of binding.
  retainObject(object);
  ctx->boundRenderbuffer = static_cast<Renderbuffer*>(object);
  ctx->renderbufferBound = name;
}

Renderbuffer* createWindowSystemRenderbuffer(uint32_t slot) {
  Renderbuffer* renderbuffer =
      createRenderbuffer(slot | kWindowSystemRenderbufferBit, getRenderbufferFactoryOps());
  if (!renderbuffer) return nullptr;
  renderbuffer->mainSurface = createRenderbufferSurface(renderbuffer, renderbuffer->name, true);
  if (!renderbuffer->mainSurface) {
    // Nobody else holds the record yet, so it is destroyed directly instead of through its
    // reference count.
    destroyRenderbuffer(nullptr, renderbuffer);
    return nullptr;
  }
  return renderbuffer;
}

} // namespace qa
