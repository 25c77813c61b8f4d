// Attaching texture images to framebuffer objects: the texture attach
// entry points of the bound framebuffers and of named ones, with their
// checks, and the texture attach core.
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/NamedObjectLookup.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "core/resources/detail/FramebufferAttach.h"
#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"

#include <cstdlib>
#include <initializer_list>
#include <new>

namespace qa {
namespace {

/// GL_TEXTURE_EXTERNAL_OES, which the desktop headers do not have.
constexpr GLenum kGlTextureExternal = 0x8D65;

/// The GL target of each bindable texture target index.
constexpr GLenum kTargetOfIndex[] = {
    GL_TEXTURE_1D,       GL_TEXTURE_2D,       GL_TEXTURE_RECTANGLE,
    GL_TEXTURE_3D,       GL_TEXTURE_CUBE_MAP, kGlTextureExternal,
    GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BUFFER,
    GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY,
};

GLenum textureTargetOf(const TextureObject* texture) {
  return texture->targetIndex < sizeof(kTargetOfIndex) / sizeof(kTargetOfIndex[0])
             ? kTargetOfIndex[texture->targetIndex]
             : GLenum(0);
}

bool isCubeFace(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

bool extensionEnabled(const GlContext* ctx, ExtensionIndex index) {
  return ctx->info.extensions.enabled[index] != 0;
}

/// The texture an attach call attaches, looked up under the texture
/// table's lock with one reference held until the attach is done, so that
/// a sharing context's glDeleteTextures cannot end it in between.
class HeldTexture {
public:
  explicit HeldTexture(GlContext* ctx) : ctx_(ctx) {}
  ~HeldTexture() {
    if (texture_) texture_->releaseTextureReference(ctx_);
  }
  HeldTexture(const HeldTexture&) = delete;
  HeldTexture& operator=(const HeldTexture&) = delete;

  /// Finds and holds the texture of name (the caller holds the table's
  /// lock); null when the name has none.
  TextureObject* find(uint32_t name) {
    texture_ = static_cast<TextureObject*>(findObject(ctx_->textureTable, name));
    if (texture_) texture_->addViewChainReference();
    return texture_;
  }
  TextureObject* get() const { return texture_; }

private:
  GlContext* ctx_;
  TextureObject* texture_ = nullptr;
};

/// The YUV render-target code of what a colour slot holds: the layouts of
/// FormatIds 379, 365, 366 and 367 give 1 to 4, anything else 0.
uint8_t yuvRenderTargetCode(const RenderSurface* surface) {
  switch (getYuvLayoutFormat(surface)) {
  case 379: return 1;
  case 365: return 2;
  case 366: return 3;
  case 367: return 4;
  default: return 0;
  }
}

/// After a YUV image entered or left a colour slot: the fragment key takes
/// the slot's new code, and the YUV render-target state is due again.
void updateYuvRenderTarget(GlContext* ctx, const RenderSurface* held) {
  const uint8_t code = yuvRenderTargetCode(held);
  if (ctx->commandBuffer) {
    GpuContextState& gpu = *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
    HardwareContext& hardware = gpu.hardware;
    if (hardware.yuvRenderTargetCode != code) {
      hardware.yuvRenderTargetCode = code;
      hardware.dirty.pipelineDirty |= kPipelineDirtyFragmentProgramKey;
      setFragmentKeyImageBits(gpu, FragmentKeyImage::YuvCode, FragmentKeyImage::YuvCodeMask, code);
    }
  }
  ctx->flags |= kYuvRenderTargetDirty;
}

bool isColorAttachment(GLenum attachment) {
  return attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT7;
}

using detail::attachPrologue;
using detail::markAttachTarget;
using detail::markReplacedInUse;

/// Valid attachment names; false after recording GL_INVALID_ENUM.
bool checkAttachment(GlContext* ctx, GLenum attachment) {
  if ((attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT7) ||
      attachment == GL_DEPTH_ATTACHMENT || attachment == GL_STENCIL_ATTACHMENT ||
      attachment == GL_DEPTH_STENCIL_ATTACHMENT)
    return true;
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

int32_t levelCount(const GlContext* ctx) { return int32_t(ctx->info.limits.textureLevelCount); }

/// glFramebufferTexture's level rule by the texture's own target; layered
/// tells how the image is attached.
bool checkWholeTextureLevel(GlContext* ctx, GLenum target, int32_t level, bool& layered) {
  const bool inRange = level >= 0 && level < levelCount(ctx);
  switch (target) {
  case GL_TEXTURE_1D:
  case GL_TEXTURE_2D:
  case GL_TEXTURE_2D_MULTISAMPLE:
    layered = false;
    return inRange || fail(ctx, GL_INVALID_VALUE);
  case GL_TEXTURE_RECTANGLE:
    layered = false;
    return level == 0 || fail(ctx, GL_INVALID_VALUE);
  case GL_TEXTURE_3D:
    layered = true;
    return (inRange && level < int32_t(ctx->info.limits.texture3DLevelCount)) ||
           fail(ctx, GL_INVALID_VALUE);
  case GL_TEXTURE_CUBE_MAP:
  case GL_TEXTURE_1D_ARRAY:
  case GL_TEXTURE_2D_ARRAY:
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
  case GL_TEXTURE_CUBE_MAP_ARRAY:
    layered = true;
    return inRange || fail(ctx, GL_INVALID_VALUE);
  default:
    return fail(ctx, GL_INVALID_OPERATION);
  }
}

/// The texture checks of a face attach: a texture named, 0 aside, must be a
/// cube map and the level one of its levels; false after recording the
/// error. Takes the texture table's lock while it looks.
bool findCubeMapTexture(GlContext* ctx, HeldTexture& held, uint32_t name, int32_t level) {
  if (name == 0) return true;
  NameTableLock lock(ctx->textureTable);
  if (!held.find(name) || textureTargetOf(held.get()) != GL_TEXTURE_CUBE_MAP) return fail(ctx, GL_INVALID_OPERATION);
  return (level >= 0 && level < levelCount(ctx)) || fail(ctx, GL_INVALID_VALUE);
}

bool isTexture2DTarget(GLenum textarget, const GlContext* ctx) {
  switch (textarget) {
  case GL_TEXTURE_2D:
  case GL_TEXTURE_RECTANGLE:
  case GL_TEXTURE_3D:
  case GL_TEXTURE_2D_MULTISAMPLE:
    return true;
  case kGlTextureExternal:
    return extensionEnabled(ctx, Ext_GL_EXT_YUV_target);
  default:
    return isCubeFace(textarget);
  }
}

/// glFramebufferTexture2D's checks of a nonzero texture, in their order.
bool checkTexture2D(GlContext* ctx, GLenum attachment, GLenum textarget, GLenum own,
                    int32_t level) {
  if (level < 0 || level >= levelCount(ctx)) return fail(ctx, GL_INVALID_VALUE);
  if (textarget == GL_TEXTURE_3D) return fail(ctx, GL_INVALID_OPERATION);
  if (textarget == kGlTextureExternal && attachment != GL_COLOR_ATTACHMENT0)
    return fail(ctx, GL_INVALID_OPERATION);
  if (level > 0 && (textarget == GL_TEXTURE_RECTANGLE || textarget == GL_TEXTURE_2D_MULTISAMPLE))
    return fail(ctx, GL_INVALID_VALUE);
  const bool cube = own == GL_TEXTURE_CUBE_MAP;
  bool matches = true;
  if (isCubeFace(textarget))
    matches = cube;
  else if (cube)
    matches = false;
  else if (textarget == GL_TEXTURE_2D)
    matches = own == GL_TEXTURE_2D;
  else if (textarget == GL_TEXTURE_2D_MULTISAMPLE)
    matches = own == GL_TEXTURE_2D_MULTISAMPLE;
  return matches || fail(ctx, GL_INVALID_OPERATION);
}

/// glFramebufferTextureLayer's limits by the texture's own target.
bool checkTextureLayer(GlContext* ctx, GLenum own, int32_t level, int32_t layer) {
  const ContextLimits& limits = ctx->info.limits;
  switch (own) {
  case GL_TEXTURE_3D:
    if (level >= int32_t(limits.texture3DLevelCount) || layer >= int32_t(limits.max3DTextureSize))
      return fail(ctx, GL_INVALID_VALUE);
    break;
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
    if (ctx->version.gles && level != 0) return fail(ctx, GL_INVALID_VALUE);
    [[fallthrough]];
  case GL_TEXTURE_1D_ARRAY:
  case GL_TEXTURE_2D_ARRAY:
  case GL_TEXTURE_CUBE_MAP_ARRAY:
    if (level >= levelCount(ctx) || layer >= int32_t(limits.maxArrayTextureLayers))
      return fail(ctx, GL_INVALID_VALUE);
    break;
  default:
    return fail(ctx, GL_INVALID_OPERATION);
  }
  return (level >= 0 && layer >= 0) || fail(ctx, GL_INVALID_VALUE);
}

int32_t floorLog2(uint32_t value) {
  int32_t log = -1;
  for (; value; value >>= 1) ++log;
  return log;
}

bool hasCompressedBaseLevel(const TextureObject* texture) {
  const TextureFace& face = texture->faces[0];
  if (!face.levels || texture->baseLevel < 0) return false;
  const TextureImage* image = face.levels[texture->baseLevel];
  return image && image->format && isCompressedPixelFormat(*image->format);
}

/// The surface of a texture image on the single-allocation path, with
/// the record of its image (and its companions' copies) naming the attach
/// call's target and the texture as it is now; null when none could be
/// made.
RenderSurface* imageSurfaceFor(GlContext* ctx, uint32_t slot, GLenum target, TextureObject* texture, int32_t face,
                               int32_t level, int32_t layer, bool layered) {
  RenderSurface* surface = getTextureImageRenderSurface(ctx, texture, level, face, layer, layered, int32_t(slot));
  if (!surface) return nullptr;
  const SurfaceStorage& storage = *surface->storage;
  for (RenderSurface* held : {surface, storage.getDepthSurface(), storage.getStencilSurface()}) {
    if (!held || !held->textureLink) continue;
    held->textureLink->textureTarget = target;
    held->textureLink->textureStamp = texture->changeCount;
  }
  return textureImageSlotSurface(surface, int32_t(slot));
}

/// A split texture's image gets a surface of its own that follows the
/// plane of the slot; a surface leaving the slot serves it when there is
/// one. Null without memory.
RenderSurface* planeSurfaceFor(GlContext* ctx, RenderSurface* handedBack, uint32_t slot, GLenum target,
                               uint32_t name, TextureObject* texture, int32_t face, int32_t level, int32_t layer,
                               bool layered) {
  RenderSurface* surface =
      handedBack ? retargetTextureRenderSurface(handedBack, texture, name, target, face, level, layer, layered)
                 : createTextureRenderSurface(texture, name, target, face, level, layer, layered);
  // A surface left without a plane makes the framebuffer incomplete.
  if (surface) linkToTexture(surface, ctx, slot == uint32_t(kStencilSlot));
  return surface;
}

/// A surface with a storage entering a slot asks for the framebuffer to
/// be checked again when its texture was written since it last saw it,
/// or always under OGL_forceResolve.
void markStorageAttached(GlContext* ctx, const RenderSurface* surface) {
  if (surface && surface->storage && (settings().OGL_forceResolve != 0 || surface->inRenderList))
    ctx->flags |= kFlagWordFramebufferCheckEnables;
}

/// Whether a texture's images render through surfaces of their own that
/// share its allocation: a storage-wide allocation has no tracking to
/// follow. A tracked colour texture renders through a surface following
/// its tracking, except a view, whose levels, layers and format the
/// tracking of the storage it shares does not describe.
bool rendersThroughImageSurfaces(const TextureObject& texture) {
  const TextureStorage* storage = texture.storage;
  if (!storage || !storage->wholeResource()) return false;
  return storage->resource || texture.isView;
}

/// One slot of the texture attach core: a texture with one allocation
/// renders through its images' own surfaces, a tracked one through a
/// surface of the slot's. Without a surface the slot stays empty.
void attachTextureSlot(Framebuffer* framebuffer, GlContext* ctx, uint32_t slot, GLenum target,
                       uint32_t name, TextureObject* texture, int32_t face, int32_t level,
                       int32_t layer, bool layered) {
  RenderSurface* handedBack = framebuffer->detachSlot(ctx, slot, name != 0);
  if (name == 0) return;
  const bool singleAllocation = rendersThroughImageSurfaces(*texture);
  if (singleAllocation && handedBack) {
    destroyRenderSurface(handedBack);
    handedBack = nullptr;
  }
  RenderSurface* surface =
      singleAllocation ? imageSurfaceFor(ctx, slot, target, texture, face, level, layer, layered)
                       : planeSurfaceFor(ctx, handedBack, slot, target, name, texture, face, level, layer, layered);
  if (!surface) return;
  framebuffer->attachSurface(surface, slot);
  markStorageAttached(ctx, surface);
}

} // namespace

void attachTextureImage(Framebuffer* framebuffer, GlContext* ctx, GLenum target,
                        GLenum textureTarget, uint32_t textureName, TextureObject* texture,
                        GLenum attachment, int32_t level, int32_t layer, bool layered) {
  // The image's attachment record and surface are shared with every
  // context that attaches the same image, and their completeness checks
  // read them: written under the shared names.
  NameTableLock lock(ctx->textureTable);
  int32_t face = 0;
  if (textureName != 0) {
    if (hasCompressedBaseLevel(texture)) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    if (isCubeFace(textureTarget)) {
      face = int32_t(textureTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
      if (level > floorLog2(ctx->info.limits.maxCubeMapTextureSize)) {
        recordGlError(ctx, GL_INVALID_VALUE);
        return;
      }
    } else if (textureTarget == kGlTextureExternal) {
      if (!extensionEnabled(ctx, Ext_GL_OES_EGL_image_external)) {
        recordGlError(ctx, GL_INVALID_ENUM);
        return;
      }
    } else {
      bool known = false;
      for (GLenum target : kTargetOfIndex)
        known = known || (target == textureTarget && target != GL_TEXTURE_BUFFER);
      if (!known) {
        recordGlError(ctx, GL_INVALID_ENUM);
        return;
      }
    }
  }
  if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
    markReplacedInUse(framebuffer, ctx, target, kDepthStencilSlotsMask);
    for (int32_t slot : {kDepthSlot, kStencilSlot})
      attachTextureSlot(framebuffer, ctx, uint32_t(slot), textureTarget, textureName, texture,
                        face, level, layer, layered);
    return;
  }
  const uint32_t slot = uint32_t(attachmentSlot(attachment));
  markReplacedInUse(framebuffer, ctx, target, 1u << slot);
  attachTextureSlot(framebuffer, ctx, slot, textureTarget, textureName, texture, face, level,
                    layer, layered);
}

void APIENTRY glFramebufferTexture(GLenum target, GLenum attachment, GLuint texture,
                                   GLint level) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  Framebuffer* framebuffer = attachPrologue(ctx, target);
  if (!framebuffer || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  GLenum textureTarget = GLenum(-1);
  bool layered = false;
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!held.find(texture)) return void(recordGlError(ctx, GL_INVALID_VALUE));
    textureTarget = textureTargetOf(held.get());
    if (!checkWholeTextureLevel(ctx, textureTarget, level, layered)) return;
  }
  attachTextureImage(framebuffer, ctx, target, textureTarget, texture, held.get(), attachment, level, 0,
                     layered);
  markAttachTarget(ctx, target);
}

void APIENTRY glFramebufferTextureFaceARB(GLenum target, GLenum attachment, GLuint texture,
                                          GLint level, GLenum face) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  Framebuffer* framebuffer = attachPrologue(ctx, target);
  if (!framebuffer || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  if (!findCubeMapTexture(ctx, held, texture, level)) return;
  if (!isCubeFace(face)) return void(recordGlError(ctx, GL_INVALID_ENUM));
  attachTextureImage(framebuffer, ctx, target, face, texture, held.get(), attachment, level, 0, false);
  markAttachTarget(ctx, target);
}

void APIENTRY glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget,
                                     GLuint texture, GLint level) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  Framebuffer* framebuffer = attachPrologue(ctx, target);
  if (!framebuffer || !checkAttachment(ctx, attachment)) return;
  if (!isTexture2DTarget(textarget, ctx)) return void(recordGlError(ctx, GL_INVALID_ENUM));
  HeldTexture held(ctx);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!held.find(texture)) return void(recordGlError(ctx, GL_INVALID_OPERATION));
    if (!checkTexture2D(ctx, attachment, textarget, textureTargetOf(held.get()), level)) return;
  }
  // GL_DEPTH_STENCIL_ATTACHMENT has no single slot; it holds no YUV image.
  const int32_t slot = attachmentSlot(attachment);
  auto slotSurface = [&] { return slot >= 0 ? framebuffer->state.slots[slot] : nullptr; };
  const bool heldYuv = isColorAttachment(attachment) && isAttachmentPrimaryYuvLayout(slotSurface());
  attachTextureImage(framebuffer, ctx, target, textarget, texture, held.get(), attachment, level, 0,
                     false);
  markAttachTarget(ctx, target);
  if (heldYuv || textarget == kGlTextureExternal) updateYuvRenderTarget(ctx, slotSurface());
}

void APIENTRY glFramebufferTexture3D(GLenum target, GLenum attachment, GLenum textarget,
                                     GLuint texture, GLint level, GLint zoffset) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  Framebuffer* framebuffer = attachPrologue(ctx, target);
  if (!framebuffer || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!held.find(texture)) return void(recordGlError(ctx, GL_INVALID_OPERATION));
    // One code for every broken limit; the texture's own target is not
    // compared with textarget.
    const ContextLimits& limits = ctx->info.limits;
    if (level < 0 || level >= levelCount(ctx) || level >= int32_t(limits.texture3DLevelCount) ||
        zoffset < 0 || zoffset >= int32_t(limits.max3DTextureSize) || textarget != GL_TEXTURE_3D)
      return void(recordGlError(ctx, GL_INVALID_VALUE));
  }
  attachTextureImage(framebuffer, ctx, target, textarget, texture, held.get(), attachment, level, zoffset,
                     false);
  markAttachTarget(ctx, target);
}

void APIENTRY glFramebufferTextureLayer(GLenum target, GLenum attachment, GLuint texture,
                                        GLint level, GLint layer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  Framebuffer* framebuffer = attachPrologue(ctx, target);
  if (!framebuffer || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  GLenum textureTarget = GLenum(-1);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!held.find(texture)) return void(recordGlError(ctx, GL_INVALID_OPERATION));
    textureTarget = textureTargetOf(held.get());
    if (!checkTextureLayer(ctx, textureTarget, level, layer)) return;
  }
  attachTextureImage(framebuffer, ctx, target, textureTarget, texture, held.get(), attachment, level,
                     layer, false);
  markAttachTarget(ctx, target);
}

void APIENTRY glFramebufferTexture1D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                     GLint level) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  Framebuffer* framebuffer = attachPrologue(ctx, target);
  if (!framebuffer || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!held.find(texture)) return void(recordGlError(ctx, GL_INVALID_OPERATION));
    if (textarget != GL_TEXTURE_1D || level < 0 || level >= levelCount(ctx))
      return void(recordGlError(ctx, GL_INVALID_VALUE));
  }
  attachTextureImage(framebuffer, ctx, target, textarget, texture, held.get(), attachment, level, 0, false);
  markAttachTarget(ctx, target);
}

// --- Named framebuffers ------------------------------------------------------
//
// The named forms check their arguments and the texture (under the texture
// table's lock) first, then find the framebuffer under its own table's
// lock; the two locks are never held together. Both objects stay
// referenced until the core has returned.

namespace {

/// The framebuffer a named call acts on, looked up (made on first use for
/// a generated name) and held until the call is done.
class HeldFramebuffer {
public:
  explicit HeldFramebuffer(GlContext* ctx) : ctx_(ctx) {}
  ~HeldFramebuffer() {
    if (framebuffer_) releaseNamedFramebuffer(ctx_, framebuffer_);
  }
  HeldFramebuffer(const HeldFramebuffer&) = delete;
  HeldFramebuffer& operator=(const HeldFramebuffer&) = delete;

  /// Null after the lookup recorded its error.
  Framebuffer* find(uint32_t name) {
    {
      NameTableLock lock(ctx_->framebufferTable);
      framebuffer_ = lookupFramebufferForDsa(ctx_, name);
    }
    if (framebuffer_) noteNamedObjectLookedUp(NamedObjectKind::Framebuffer, name);
    return framebuffer_;
  }

private:
  GlContext* ctx_;
  Framebuffer* framebuffer_ = nullptr;
};

/// The prologue of the named attach calls: outside glBegin/glEnd with the
/// pending vertices drawn, and a framebuffer name other than 0; null after
/// recording an error.
GlContext* beginNamedAttach(GLuint framebuffer) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx) return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  if (ctx->flags & kContextFlagPendingVertices) flushPendingPrimitives(ctx);
  if (framebuffer == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

/// Finds the texture of a named attach call; false after recording
/// GL_INVALID_OPERATION for a name without a texture. The caller holds the
/// texture table's lock.
bool findAttachedTexture(GlContext* ctx, HeldTexture& held, uint32_t name) {
  return held.find(name) || fail(ctx, GL_INVALID_OPERATION);
}

bool checkNamedTexture2D(GlContext* ctx, GLenum textarget, GLenum own, int32_t level) {
  if (level < 0 || level >= levelCount(ctx)) return fail(ctx, GL_INVALID_VALUE);
  if (textarget == GL_TEXTURE_3D) return fail(ctx, GL_INVALID_OPERATION);
  // A cube map attaches only by a face, and a face only of a cube map.
  return (own == GL_TEXTURE_CUBE_MAP) == isCubeFace(textarget) || fail(ctx, GL_INVALID_OPERATION);
}

bool isNamedTexture2DTarget(GLenum textarget) {
  return textarget == GL_TEXTURE_2D || textarget == GL_TEXTURE_3D || textarget == GL_TEXTURE_RECTANGLE ||
         textarget == GL_TEXTURE_2D_MULTISAMPLE || isCubeFace(textarget);
}

/// The core of a named attach on a found framebuffer, then the marks of
/// the bindings that hold it (none when it is bound nowhere).
void attachToNamed(GlContext* ctx, Framebuffer* framebuffer, GLenum textureTarget, uint32_t name,
                   TextureObject* texture, GLenum attachment, int32_t level, int32_t layer, bool layered) {
  // The core's target tells whether the attachments it replaces are the
  // draw framebuffer's, which the last draws used.
  const GLenum binding = framebuffer == ctx->drawFramebuffer ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER;
  if (name != 0) noteNamedObjectLookedUp(NamedObjectKind::Texture, name);
  attachTextureImage(framebuffer, ctx, binding, textureTarget, name, texture, attachment, level, layer, layered);
  markNamedFramebufferAttach(ctx, framebuffer);
}

} // namespace

void APIENTRY glNamedFramebufferTexture1DEXT(GLuint framebuffer, GLenum attachment, GLenum textarget,
                                             GLuint texture, GLint level) {
  GlContext* ctx = beginNamedAttach(framebuffer);
  if (!ctx || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!findAttachedTexture(ctx, held, texture)) return;
    if (textarget != GL_TEXTURE_1D || level < 0 || level >= levelCount(ctx))
      return void(recordGlError(ctx, GL_INVALID_VALUE));
  }
  HeldFramebuffer named(ctx);
  if (Framebuffer* object = named.find(framebuffer))
    attachToNamed(ctx, object, textarget, texture, held.get(), attachment, level, 0, false);
}

void APIENTRY glNamedFramebufferTexture2DEXT(GLuint framebuffer, GLenum attachment, GLenum textarget,
                                             GLuint texture, GLint level) {
  GlContext* ctx = beginNamedAttach(framebuffer);
  if (!ctx || !checkAttachment(ctx, attachment)) return;
  // Rectangles have one level whatever the texture is.
  if (textarget == GL_TEXTURE_RECTANGLE && level != 0) return void(recordGlError(ctx, GL_INVALID_VALUE));
  if (!isNamedTexture2DTarget(textarget)) return void(recordGlError(ctx, GL_INVALID_ENUM));
  HeldTexture held(ctx);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!findAttachedTexture(ctx, held, texture) ||
        !checkNamedTexture2D(ctx, textarget, textureTargetOf(held.get()), level))
      return;
  }
  HeldFramebuffer named(ctx);
  if (Framebuffer* object = named.find(framebuffer))
    attachToNamed(ctx, object, textarget, texture, held.get(), attachment, level, 0, false);
}

void APIENTRY glNamedFramebufferTexture3DEXT(GLuint framebuffer, GLenum attachment, GLenum textarget,
                                             GLuint texture, GLint level, GLint zoffset) {
  GlContext* ctx = beginNamedAttach(framebuffer);
  if (!ctx || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!findAttachedTexture(ctx, held, texture)) return;
    const ContextLimits& limits = ctx->info.limits;
    if (level < 0 || level >= levelCount(ctx) || level >= int32_t(limits.texture3DLevelCount) || zoffset < 0 ||
        zoffset >= int32_t(limits.max3DTextureSize) || textarget != GL_TEXTURE_3D)
      return void(recordGlError(ctx, GL_INVALID_VALUE));
  }
  HeldFramebuffer named(ctx);
  if (Framebuffer* object = named.find(framebuffer))
    attachToNamed(ctx, object, textarget, texture, held.get(), attachment, level, zoffset, false);
}

void APIENTRY glNamedFramebufferTextureLayerEXT(GLuint framebuffer, GLenum attachment, GLuint texture,
                                                GLint level, GLint layer) {
  GlContext* ctx = beginNamedAttach(framebuffer);
  if (!ctx || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  GLenum textureTarget = GLenum(-1);
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!findAttachedTexture(ctx, held, texture)) return;
    textureTarget = textureTargetOf(held.get());
    if (!checkTextureLayer(ctx, textureTarget, level, layer)) return;
  }
  HeldFramebuffer named(ctx);
  if (Framebuffer* object = named.find(framebuffer))
    attachToNamed(ctx, object, textureTarget, texture, held.get(), attachment, level, layer, false);
}

void APIENTRY glNamedFramebufferTextureEXT(GLuint framebuffer, GLenum attachment, GLuint texture, GLint level) {
  GlContext* ctx = beginNamedAttach(framebuffer);
  if (!ctx || !checkAttachment(ctx, attachment)) return;
  HeldTexture held(ctx);
  GLenum textureTarget = GLenum(-1);
  bool layered = false;
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    if (!findAttachedTexture(ctx, held, texture)) return;
    textureTarget = textureTargetOf(held.get());
    if (!checkWholeTextureLevel(ctx, textureTarget, level, layered)) return;
  }
  HeldFramebuffer named(ctx);
  if (Framebuffer* object = named.find(framebuffer))
    attachToNamed(ctx, object, textureTarget, texture, held.get(), attachment, level, 0, layered);
}

void APIENTRY glNamedFramebufferTextureFaceEXT(GLuint framebuffer, GLenum attachment, GLuint texture, GLint level,
                                               GLenum face) {
  GlContext* ctx = beginNamedAttach(framebuffer);
  if (!ctx) return;
  HeldTexture held(ctx);
  if (!findCubeMapTexture(ctx, held, texture, level)) return;
  // The attachment is left to the core.
  if (!isCubeFace(face)) return void(recordGlError(ctx, GL_INVALID_ENUM));
  HeldFramebuffer named(ctx);
  if (Framebuffer* object = named.find(framebuffer))
    attachToNamed(ctx, object, face, texture, held.get(), attachment, level, 0, false);
}

} // namespace qa
