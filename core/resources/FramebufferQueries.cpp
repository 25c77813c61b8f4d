// glGetFramebufferAttachmentParameteriv, glInvalidateFramebuffer,
// glInvalidateSubFramebuffer, glDiscardFramebufferEXT,
// glFramebufferParameteri and glGetFramebufferParameteriv.
//
// Invalidation and discard only validate: the driver keeps every
// attachment's contents, which is always allowed.
#include "core/resources/FramebufferQueries.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

// Buffer names of the compatibility profile that the core header lacks.
constexpr GLenum kGlAux0 = 0x0409;
// kGlAux0 and this value bound an inclusive run of four consecutive names, 0x0409 to 0x040C, which
// isQueryableAttachment tests as a range.
constexpr GLenum kGlAux3 = 0x040C;
// The %d is filled with the attachment as a signed int, so the enum appears in decimal. Only the
// OpenGL ES path of getFramebufferAttachmentParameter uses this text.
constexpr const char* kNotColorAttachmentMessage =
    "the <attachment> parameter is not one of the values GL_COLOR_ATTACHMENT<i>_EXT, where i is "
    "between 0 and 7 while the provided <attachment> is %d";

/// The most layers and samples a default parameter may ask for.
constexpr GLint kMaxDefaultLayers = 2048;
// Being a power of two itself, this limit still holds after roundDefaultSamples: a request of 9 is
// accepted and becomes 16, not more.
constexpr GLint kMaxDefaultSamples = 16;

/// An ES 2.0 context is one the application asked for as ES 2.0 (the
/// driver may give it a later version).
bool isEs2Context(const GlContext* ctx) { return ctx->version.gles2OrLater && !ctx->version.requestedGles3; }

bool isFramebufferTarget(GLenum target) {
  return target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER;
}

/// The names the query takes at all.
bool isQueryableAttachment(GLenum attachment) {
  // This list is wider than what a framebuffer can answer for. GL_FRONT or an auxiliary buffer
  // passes here on a desktop context and is then refused as GL_INVALID_OPERATION by the core,
  // while a name outside the list is GL_INVALID_ENUM.
  switch (attachment) {
  case GL_FRONT_LEFT:
  case GL_FRONT_RIGHT:
  case GL_BACK_LEFT:
  case GL_BACK_RIGHT:
  case GL_FRONT:
  case GL_BACK:
  case GL_DEPTH:
  case GL_STENCIL:
    return true;
  default:
    return (attachment >= kGlAux0 && attachment <= kGlAux3) ||
           isColorDepthStencilAttachmentEnum(attachment);
  }
}

/// The names a window-system framebuffer answers for.
bool windowSystemAnswers(const GlContext* ctx, GLenum attachment) {
  if (attachment == GL_DEPTH || attachment == GL_STENCIL) return true;
  // OpenGL ES knows the window's color buffer only as GL_BACK. A desktop context must name a left
  // or right buffer, so plain GL_BACK is refused there.
  if (ctx->version.gles) return attachment == GL_BACK;
  return attachment == GL_FRONT_LEFT || attachment == GL_FRONT_RIGHT ||
         attachment == GL_BACK_LEFT || attachment == GL_BACK_RIGHT;
}

/// What owns a surface: its renderbuffer or its texture.
const void* surfaceOwner(const RenderSurface* surface) {
  // The pointer serves only as an identity to compare. Two levels or layers of one texture
  // therefore count as the same owner.
  if (surface->textureLink) return surface->textureLink->texture;
  return surface->owner;
}

/// The format that describes the surface's pixels.
const PixelFormatDescriptor* surfaceDescriptor(const RenderSurface* surface) {
  // The storage's format wins over the one recorded in the surface, which is the fallback when
  // there is no storage or it has no format.
  if (surface->storage && surface->storage->getPixelFormat()) return surface->storage->getPixelFormat();
  return surface->format;
}

// The first backing found decides alone: storage, then the linked texture, then the surface's own
// allocated flag. With storage present, the flag can still turn a missing device resource into a
// yes.
bool hasDeviceResource(const RenderSurface* surface) {
  if (surface->storage) return surface->storage->getDeviceResource() != nullptr || surface->allocated;
  if (surface->textureLink && surface->textureLink->texture) {
    const TextureObject* texture = surface->textureLink->texture;
    return texture->storage && texture->storage->resource;
  }
  return surface->allocated != 0;
}

GLint colorEncoding(const RenderSurface* surface) {
  if (surface->storage) return surface->storage->isSrgb ? GL_SRGB : GL_LINEAR;
  const PixelFormatDescriptor* descriptor = surface->format;
  if (!descriptor) return GL_LINEAR;
  // Without storage, sRGB is inferred from the format table: a format that is its own linear
  // counterpart is linear, and one that maps to a different linear format is sRGB.
  return descriptor->surfaceFormat == descriptor->linearSurfaceFormat ? GL_LINEAR : GL_SRGB;
}

/// The renderbuffer query that answers a size pname.
GLenum sizeQueryOf(GLenum pname) {
  // The result 0 doubles as "not a size pname", and both answer functions use it as that test
  // before reporting GL_INVALID_ENUM.
  switch (pname) {
  case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE: return GL_RENDERBUFFER_RED_SIZE;
  case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE: return GL_RENDERBUFFER_GREEN_SIZE;
  case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE: return GL_RENDERBUFFER_BLUE_SIZE;
  case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE: return GL_RENDERBUFFER_ALPHA_SIZE;
  case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE: return GL_RENDERBUFFER_DEPTH_SIZE;
  case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE: return GL_RENDERBUFFER_STENCIL_SIZE;
  default: return 0;
  }
}

// Answers for a slot with nothing attached. An error does not always leave params alone: the
// texture level, face and layer queries store 0 and also record GL_INVALID_OPERATION, whereas the
// component type query records its error and writes nothing.
void answerEmptyAttachment(GlContext* ctx, GLenum pname, GLint* params) {
  switch (pname) {
  case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
    *params = GL_LINEAR;
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME:
    *params = 0;
    // The 0 is stored in every context; ES 2.0 additionally gets the error.
    if (isEs2Context(ctx)) recordGlError(ctx, GL_INVALID_ENUM);
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL:
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE:
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER:
    *params = 0;
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE:
  // GL_NONE is 0, so for the layered query it reads as GL_FALSE.
  case GL_FRAMEBUFFER_ATTACHMENT_LAYERED:
    *params = GL_NONE;
    return;
  default:
    if (sizeQueryOf(pname)) {
      *params = 0;
      return;
    }
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

// Reached only with a surface taken from a framebuffer's slots, so framebuffer is not null here
// even though the caller accepts null.
void answerAttachedSurface(GlContext* ctx, const Framebuffer* framebuffer, const RenderSurface* surface,
                           GLenum attachment, GLenum pname, GLint* params) {
  // Null for anything that is not a texture attachment; the texture-only queries below choose
  // between a value and an error by this pointer.
  const TextureAttachment* link = surface->isTexture ? surface->textureLink : nullptr;
  switch (pname) {
  case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
    *params = colorEncoding(surface);
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE: {
    // The caller passes the depth surface for the combined name, and its component type could not
    // speak for the stencil part, so the query is refused.
    if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    // The format alone is not enough: a surface without memory reports 0 even when its descriptor
    // is known.
    const PixelFormatDescriptor* descriptor = surfaceDescriptor(surface);
    *params = hasDeviceResource(surface) && descriptor ? GLint(descriptor->componentType) : 0;
    return;
  }
  case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE:
    // Name 0 is tested before the link, so a surface of the window-system framebuffer is reported
    // as GL_FRAMEBUFFER_DEFAULT whatever backs it.
    if (framebuffer->name == 0) *params = GL_FRAMEBUFFER_DEFAULT;
    else *params = link ? GL_TEXTURE : GL_RENDERBUFFER;
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME:
    if (link) *params = GLint(link->textureName);
    else if (framebuffer->name == 0) recordGlError(ctx, GL_INVALID_ENUM);
    else *params = GLint(surface->renderbufferName);
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL:
    if (link) *params = link->level;
    else recordGlError(ctx, GL_INVALID_ENUM);
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE:
    // The face counts up from GL_TEXTURE_CUBE_MAP_POSITIVE_X in the enum order, so face 3 gives
    // GL_TEXTURE_CUBE_MAP_NEGATIVE_Y. A texture of another target answers 0 without an error, but
    // a surface with no link is GL_INVALID_ENUM.
    if (!link) recordGlError(ctx, GL_INVALID_ENUM);
    else if (link->texture && link->texture->targetIndex == TextureTargetCubeMap)
      *params = GLint(GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(link->face));
    else *params = 0;
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER:
    if (link) *params = link->layer;
    else recordGlError(ctx, GL_INVALID_ENUM);
    return;
  // Unlike the level, face and layer queries, this one has a valid answer for a renderbuffer: 0,
  // with no error.
  case GL_FRAMEBUFFER_ATTACHMENT_LAYERED:
    *params = link ? GLint(link->layered) : 0;
    return;
  default:
    if (GLenum query = sizeQueryOf(pname)) {
      // Starts at 0 so that the answer is defined even if the surface's query stores nothing.
      int32_t value = 0;
      surface->queryParameter(query, &value);
      *params = value;
      return;
    }
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

/// Invalidation's rule for one name, or 0 when it passes.
GLenum invalidationError(const Framebuffer* framebuffer, GLenum attachment) {
  if (framebuffer->name != 0) {
    if (isColorDepthStencilAttachmentEnum(attachment)) return 0;
    // This is a plain numeric comparison on names already refused above: one greater than
    // GL_COLOR_ATTACHMENT7 is GL_INVALID_OPERATION, a smaller one GL_INVALID_ENUM.
    return attachment > GL_COLOR_ATTACHMENT7 ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
  }
  switch (attachment) {
  case GL_FRONT_LEFT:
  case GL_FRONT_RIGHT:
  case GL_BACK_LEFT:
  case GL_BACK_RIGHT:
  case GL_COLOR:
  case GL_DEPTH:
  case GL_STENCIL:
    return 0;
  default:
    return GL_INVALID_ENUM;
  }
}

/// The validation glInvalidateFramebuffer and glInvalidateSubFramebuffer
/// share; the last entry is looked at first and the first bad one decides.
void validateInvalidation(GlContext* ctx, GLenum target, GLsizei count, const GLenum* attachments,
                          bool negativeSize) {
  // The checks run in a fixed order, target, then count and size, then the names, and the first
  // failure ends the call with a single error.
  if (!isFramebufferTarget(target)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (count < 0 || negativeSize) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // The framebuffer is borrowed without a reference, so the lock has to last until the final name
  // has been checked.
  NameTableLock lock(ctx->framebufferTable);
  const Framebuffer* framebuffer = selectFramebufferForTarget(ctx, target);
  if (!framebuffer) return;
  // The test sees i before the decrement and the body after it: a count of 3 visits 2, 1, 0. A
  // count of 0 never reads the array.
  for (GLsizei i = count; i-- > 0;) {
    if (GLenum error = invalidationError(framebuffer, attachments[i])) {
      recordGlError(ctx, error);
      return;
    }
  }
}

// Narrower than invalidationError: a framebuffer object takes only color attachment 0, depth and
// stencil, and the window's framebuffer takes only the three generic names, not the left and right
// buffers.
bool discardAccepts(const Framebuffer* framebuffer, GLenum attachment) {
  if (framebuffer->name != 0)
    return attachment == GL_COLOR_ATTACHMENT0 || attachment == GL_DEPTH_ATTACHMENT ||
           attachment == GL_STENCIL_ATTACHMENT;
  return attachment == GL_COLOR || attachment == GL_DEPTH || attachment == GL_STENCIL;
}

/// In OpenGL ES the default layer count comes with the geometry stage.
bool defaultLayersOffered(const GlContext* ctx) {
  // Desktop contexts need no extension. On OpenGL ES either spelling of the geometry shader
  // extension is enough.
  if (!ctx->version.gles) return true;
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_EXT_geometry_shader] || enabled[Ext_GL_OES_geometry_shader];
}

/// 0 stays 0, 1 becomes 2, powers of two stay, anything else goes up to
/// the next power of two.
int32_t roundDefaultSamples(int32_t samples) {
  // Expects 0 to kMaxDefaultSamples, which setFramebufferParameter checks first; the doubling
  // relies on that bound to stay clear of overflow. A request of 5 goes 2, 4, 8.
  if (samples == 0) return 0;
  int32_t rounded = 2;
  while (rounded < samples) rounded <<= 1;
  return rounded;
}

/// The framebuffer object glFramebufferParameteri and
/// glGetFramebufferParameteriv work on, or null after the error.
Framebuffer* defaultParameterTarget(GlContext* ctx, GLenum target) {
  Framebuffer* framebuffer = selectFramebufferForTarget(ctx, target);
  // A bad target has already been recorded by selectFramebufferForTarget, so no second error is
  // added here.
  if (!framebuffer) return nullptr;
  if (framebuffer->name == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return framebuffer;
}

} // namespace

// GL_FRAMEBUFFER means the draw binding. The result may be null and carries no reference, so the
// callers in this file hold the framebuffer table's lock while they use it.
Framebuffer* selectFramebufferForTarget(GlContext* ctx, GLenum target) {
  switch (target) {
  case GL_READ_FRAMEBUFFER:
    return ctx->readFramebuffer;
  case GL_DRAW_FRAMEBUFFER:
  case GL_FRAMEBUFFER:
    return ctx->drawFramebuffer;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
}

// The core shared by the bound and the named queries. The named ones do not pass through
// isQueryableAttachment, so the name checks here are the first they meet.
void getFramebufferAttachmentParameter(GlContext* ctx, const Framebuffer* framebuffer,
                                       GLenum attachment, GLenum pname, GLint* params) {
  // A null framebuffer counts as a window-system one without surfaces: it skips both name checks
  // and gets the empty-attachment answers.
  const bool windowSystem = !framebuffer || framebuffer->name == 0;
  if (windowSystem && framebuffer && !windowSystemAnswers(ctx, attachment)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (framebuffer && !windowSystem && !isColorDepthStencilAttachmentEnum(attachment)) {
    // The same bad name is reported differently: GL_INVALID_ENUM with a message on OpenGL ES,
    // GL_INVALID_OPERATION on desktop.
    if (ctx->version.gles)
      recordGlErrorWithMessage(ctx, GL_INVALID_ENUM, kNotColorAttachmentMessage, int(attachment));
    else
      recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const RenderSurface* surface = nullptr;
  if (framebuffer) {
    if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
      const RenderSurface* depth = framebuffer->state.slots[kDepthSlot];
      const RenderSurface* stencil = framebuffer->state.slots[kStencilSlot];
      // Owners are compared, not surfaces, because one texture or renderbuffer may stand behind
      // two separate surface records.
      if (depth && stencil && surfaceOwner(depth) != surfaceOwner(stencil)) {
        recordGlError(ctx, GL_INVALID_OPERATION);
        return;
      }
      // Only the stencil size is read from the stencil slot; the depth surface speaks for every
      // other pname.
      surface = pname == GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE ? stencil : depth;
    } else if (int32_t slot = attachmentSlot(attachment); slot >= 0) {
      // A name that maps to no slot skips this and leaves surface null, so it is answered like an
      // empty attachment.
      surface = framebuffer->state.slots[slot];
    }
  }
  if (!surface) return answerEmptyAttachment(ctx, pname, params);
  answerAttachedSurface(ctx, framebuffer, surface, attachment, pname, params);
}

void setFramebufferParameter(GlContext* ctx, Framebuffer* framebuffer, GLenum pname, GLint param) {
  // Tested before pname, so a negative value with an unknown pname gives GL_INVALID_VALUE. It also
  // lets the unsigned casts below keep the value unchanged.
  if (param < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  FramebufferState& state = framebuffer->state;
  switch (pname) {
  case GL_FRAMEBUFFER_DEFAULT_WIDTH:
    // The limit itself is allowed. A refused value leaves the earlier setting in place, as it does
    // for the other parameters.
    if (uint32_t(param) > ctx->info.limits.maxFramebufferWidth) recordGlError(ctx, GL_INVALID_VALUE);
    else state.defaultWidth = param;
    return;
  case GL_FRAMEBUFFER_DEFAULT_HEIGHT:
    if (uint32_t(param) > ctx->info.limits.maxFramebufferHeight) recordGlError(ctx, GL_INVALID_VALUE);
    else state.defaultHeight = param;
    return;
  case GL_FRAMEBUFFER_DEFAULT_LAYERS:
    // Without geometry shader support the pname is treated as unknown, so that error comes before
    // any look at the value.
    if (!defaultLayersOffered(ctx)) recordGlError(ctx, GL_INVALID_ENUM);
    else if (param > kMaxDefaultLayers) recordGlError(ctx, GL_INVALID_VALUE);
    else state.defaultLayers = param;
    return;
  case GL_FRAMEBUFFER_DEFAULT_SAMPLES:
    // The limit applies to the requested count, but the rounded one is stored: setting 3 makes
    // getFramebufferParameter return 4.
    if (param > kMaxDefaultSamples) recordGlError(ctx, GL_INVALID_VALUE);
    else state.defaultSamples = roundDefaultSamples(param);
    return;
  case GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS:
    // Any positive value is stored as 1, so a later query returns 0 or 1 and not the number passed
    // in.
    state.defaultFixedSampleLocations = param != 0 ? 1 : 0;
    return;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

// Returns what setFramebufferParameter stored, after its rounding and normalizing. On an error
// params is left untouched.
void getFramebufferParameter(GlContext* ctx, const Framebuffer* framebuffer, GLenum pname,
                             GLint* params) {
  const FramebufferState& state = framebuffer->state;
  switch (pname) {
  case GL_FRAMEBUFFER_DEFAULT_WIDTH:
    *params = state.defaultWidth;
    return;
  case GL_FRAMEBUFFER_DEFAULT_HEIGHT:
    *params = state.defaultHeight;
    return;
  case GL_FRAMEBUFFER_DEFAULT_LAYERS:
    // The same gate as in the setter, so a context that cannot set the layer count cannot read it
    // either.
    if (!defaultLayersOffered(ctx)) recordGlError(ctx, GL_INVALID_ENUM);
    else *params = state.defaultLayers;
    return;
  case GL_FRAMEBUFFER_DEFAULT_SAMPLES:
    *params = state.defaultSamples;
    return;
  case GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS:
    *params = state.defaultFixedSampleLocations;
    return;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

void APIENTRY glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname,
                                                    GLint* params) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  if (!isFramebufferTarget(target)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Covers both the selection and the query, since the framebuffer is used without a reference of
  // its own.
  NameTableLock lock(ctx->framebufferTable);
  const Framebuffer* framebuffer = selectFramebufferForTarget(ctx, target);
  // This comes before the attachment check, so an ES 2.0 context with no framebuffer object bound
  // gets GL_INVALID_OPERATION even for a meaningless attachment.
  if (isEs2Context(ctx) && (!framebuffer || framebuffer->name == 0)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!isQueryableAttachment(attachment)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  getFramebufferAttachmentParameter(ctx, framebuffer, attachment, pname, params);
}

void APIENTRY glInvalidateFramebuffer(GLenum target, GLsizei numAttachments, const GLenum* attachments) {
  if (GlContext* ctx = getLiveCurrentContext())
    validateInvalidation(ctx, target, numAttachments, attachments, false);
}

// The offsets are left unnamed because nothing depends on them. Only a negative width or height is
// an error; an empty region passes.
void APIENTRY glInvalidateSubFramebuffer(GLenum target, GLsizei numAttachments, const GLenum* attachments,
                                         GLint, GLint, GLsizei width, GLsizei height) {
  if (GlContext* ctx = getLiveCurrentContext())
    validateInvalidation(ctx, target, numAttachments, attachments, width < 0 || height < 0);
}

// Has its own checks instead of validateInvalidation because it takes only GL_FRAMEBUFFER and a
// shorter list of names. Every refused name gives the same error, so the direction of the loop
// does not show.
void APIENTRY glDiscardFramebufferEXT(GLenum target, GLsizei numAttachments, const GLenum* attachments) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  if (target != GL_FRAMEBUFFER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (numAttachments < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  NameTableLock lock(ctx->framebufferTable);
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer) return;
  for (GLsizei i = 0; i < numAttachments; ++i) {
    if (!discardAccepts(framebuffer, attachments[i])) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
  }
}

void APIENTRY glFramebufferParameteri(GLenum target, GLenum pname, GLint param) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx)) return;
  // Held across the lookup and the write: the target's framebuffer is borrowed, and a sharing
  // context could otherwise delete it in between.
  NameTableLock lock(ctx->framebufferTable);
  if (Framebuffer* framebuffer = defaultParameterTarget(ctx, target))
    setFramebufferParameter(ctx, framebuffer, pname, param);
}

// Passes the same readiness check as the setter although it only reads. The window-system
// framebuffer has no default parameters to return, so name 0 ends in GL_INVALID_OPERATION.
void APIENTRY glGetFramebufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx)) return;
  NameTableLock lock(ctx->framebufferTable);
  if (const Framebuffer* framebuffer = defaultParameterTarget(ctx, target))
    getFramebufferParameter(ctx, framebuffer, pname, params);
}

} // namespace qa
