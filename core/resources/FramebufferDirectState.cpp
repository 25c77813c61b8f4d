// The framebuffer, renderbuffer and mipmap calls that name their object
// instead of a binding: the name lookups, the status and parameter
// queries, the renderbuffer attach, storage and query, and mipmap
// generation by unit or by texture name. (The named texture attach calls
// live beside the texture attach core.)
//
// Each object is found under its table's lock and keeps the lookup's
// reference until the core has returned: a context sharing the namespace
// may delete the name in between. Two tables are never locked at once.
#include "core/context/BindingServices.h"
#include "core/context/ContextVersion.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferQueries.h"
#include "core/resources/MipmapGeneration.h"
#include "core/resources/NamedObjectLookup.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"

namespace qa {

Framebuffer* lookupFramebufferForDsa(GlContext* ctx, uint32_t name) {
  ObjectNameTable* table = ctx->framebufferTable;
  if (!table) return nullptr;
  if (!findObject(table, name)) {
    if (!isNameGenerated(table, name)) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return nullptr;
    }
    insertNewObject(table, ctx, getFramebufferFactoryOps(), name);
  }
  auto* framebuffer = static_cast<Framebuffer*>(findObject(table, name));
  if (framebuffer) retainObject(framebuffer);
  return framebuffer;
}

void releaseNamedFramebuffer(GlContext* ctx, Framebuffer* framebuffer) {
  NameTableLock lock(ctx->framebufferTable);
  releaseFramebuffer(framebuffer);
}

void markNamedFramebufferAttach(GlContext* ctx, const Framebuffer* framebuffer) {
  if (framebuffer == ctx->drawFramebuffer) ctx->flags |= kDrawFramebufferDirty | kDrawFramebufferUnchecked;
  if (framebuffer == ctx->readFramebuffer) ctx->flags |= kReadFramebufferDirty;
}

namespace {

bool isFramebufferTargetEnum(GLenum target) {
  return target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER;
}

/// Outside glBegin/glEnd (else GL_INVALID_OPERATION), with the pending
/// vertices drawn.
GlContext* beginNamedCall() {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx) return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  if (ctx->flags & kContextFlagPendingVertices) flushPendingPrimitives(ctx);
  return ctx;
}

/// The framebuffer of a nonzero name, held until the call is done.
class NamedFramebuffer {
public:
  NamedFramebuffer(GlContext* ctx, uint32_t name) : ctx_(ctx) {
    {
      NameTableLock lock(ctx->framebufferTable);
      framebuffer_ = lookupFramebufferForDsa(ctx, name);
    }
    if (framebuffer_) noteNamedObjectLookedUp(NamedObjectKind::Framebuffer, name);
  }
  ~NamedFramebuffer() {
    if (framebuffer_) releaseNamedFramebuffer(ctx_, framebuffer_);
  }
  NamedFramebuffer(const NamedFramebuffer&) = delete;
  NamedFramebuffer& operator=(const NamedFramebuffer&) = delete;

  Framebuffer* get() const { return framebuffer_; }

private:
  GlContext* ctx_;
  Framebuffer* framebuffer_;
};

/// The renderbuffer of a nonzero name with one reference for the caller:
/// found, or made on first use except for a name never generated in a
/// core-profile context (GL_INVALID_OPERATION). The caller holds the
/// renderbuffer table's lock.
Renderbuffer* lookupRenderbufferForDsa(GlContext* ctx, uint32_t name) {
  ObjectNameTable* table = ctx->renderbufferTable;
  if (!table) return nullptr;
  if (!findObject(table, name)) {
    const bool coreProfile = !ctx->version.gles && ctx->version.profile == ProfileCore;
    if (coreProfile && !isNameGenerated(table, name)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return nullptr;
    }
    insertNewObject(table, ctx, getRenderbufferFactoryOps(), name);
  }
  auto* renderbuffer = static_cast<Renderbuffer*>(findObject(table, name));
  if (renderbuffer) retainObject(renderbuffer);
  return renderbuffer;
}

/// A named renderbuffer call: renderbuffer 0 is GL_INVALID_ENUM; the core
/// runs on the found renderbuffer under the table's lock, as the bound
/// forms' cores do, so that a sharing context's query never sees the
/// surfaces half replaced.
template <typename Core> void withNamedRenderbuffer(GlContext* ctx, GLuint name, Core core) {
  if (name == 0) return void(recordGlError(ctx, GL_INVALID_ENUM));
  NameTableLock lock(ctx->renderbufferTable);
  Renderbuffer* renderbuffer = lookupRenderbufferForDsa(ctx, name);
  if (!renderbuffer) return;
  core(renderbuffer);
  releaseRenderbuffer(renderbuffer, ctx);
}

/// The draw-buffer and read-buffer answers of glGetFramebufferParameterivEXT
/// from a framebuffer's state; false for another pname.
bool drawReadBufferParameter(const Framebuffer* draw, const Framebuffer* read, GLenum pname, GLint& value) {
  const bool several = draw && draw->hasMultipleDrawBuffers();
  if (pname == GL_DRAW_BUFFER || pname == GL_DRAW_BUFFER0) {
    // A single draw buffer is the one the framebuffer draws to.
    value = !draw ? 0 : GLint(several ? draw->state.drawBuffers[0] : draw->state.drawBuffer);
    return true;
  }
  if (pname > GL_DRAW_BUFFER0 && pname <= GL_DRAW_BUFFER7) {
    value = several ? GLint(draw->state.drawBuffers[pname - GL_DRAW_BUFFER0]) : 0;
    return true;
  }
  if (pname == GL_READ_BUFFER) {
    value = read ? GLint(read->state.readBuffer) : 0;
    return true;
  }
  return false;
}

} // namespace

GLenum APIENTRY glCheckNamedFramebufferStatusEXT(GLuint framebuffer, GLenum target) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx) return 0;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  if (!isFramebufferTargetEnum(target)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return 0;
  }
  const GLenum binding = target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER;
  if (framebuffer == 0) {
    Framebuffer* drawable =
        binding == GL_READ_FRAMEBUFFER ? getReadDrawableFramebuffer(ctx) : getDrawDrawableFramebuffer(ctx);
    return computeFramebufferStatus(ctx, drawable, binding);
  }
  NamedFramebuffer named(ctx, framebuffer);
  return named.get() ? computeFramebufferStatus(ctx, named.get(), binding) : 0;
}

void APIENTRY glGetNamedFramebufferAttachmentParameterivEXT(GLuint framebuffer, GLenum attachment, GLenum pname,
                                                            GLint* params) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx) return;
  if (framebuffer == 0) {
    NameTableLock lock(ctx->framebufferTable);
    getFramebufferAttachmentParameter(ctx, getDrawDrawableFramebuffer(ctx), attachment, pname, params);
    return;
  }
  NamedFramebuffer named(ctx, framebuffer);
  if (named.get()) getFramebufferAttachmentParameter(ctx, named.get(), attachment, pname, params);
}

void APIENTRY glGetFramebufferParameterivEXT(GLuint framebuffer, GLenum pname, GLint* params) {
  GlContext* ctx = beginNamedCall();
  if (!ctx) return;
  GLint value = 0;
  bool known = false;
  if (framebuffer == 0) {
    known = drawReadBufferParameter(ctx->drawFramebuffer, ctx->readFramebuffer, pname, value);
  } else {
    NamedFramebuffer named(ctx, framebuffer);
    if (!named.get()) return;
    known = drawReadBufferParameter(named.get(), named.get(), pname, value);
  }
  *params = value;
  if (!known) recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glNamedFramebufferParameteriEXT(GLuint framebuffer, GLenum pname, GLint param) {
  GlContext* ctx = beginNamedCall();
  if (!ctx) return;
  if (framebuffer == 0) return void(recordGlError(ctx, GL_INVALID_OPERATION));
  NamedFramebuffer named(ctx, framebuffer);
  if (named.get()) setFramebufferParameter(ctx, named.get(), pname, param);
}

void APIENTRY glGetNamedFramebufferParameterivEXT(GLuint framebuffer, GLenum pname, GLint* params) {
  GlContext* ctx = beginNamedCall();
  if (!ctx) return;
  if (framebuffer == 0) return void(recordGlError(ctx, GL_INVALID_OPERATION));
  NamedFramebuffer named(ctx, framebuffer);
  if (named.get()) getFramebufferParameter(ctx, named.get(), pname, params);
}

void APIENTRY glNamedFramebufferRenderbufferEXT(GLuint framebuffer, GLenum attachment, GLenum renderbuffertarget,
                                                GLuint renderbuffer) {
  GlContext* ctx = beginNamedCall();
  if (!ctx) return;
  if (framebuffer == 0) return void(recordGlError(ctx, GL_INVALID_OPERATION));
  if (renderbuffertarget != GL_RENDERBUFFER) return void(recordGlError(ctx, GL_INVALID_ENUM));
  NamedFramebuffer named(ctx, framebuffer);
  Framebuffer* object = named.get();
  if (!object) return;
  {
    // Held through the core: the attach reads the renderbuffer's surfaces.
    NameTableLock lock(ctx->renderbufferTable);
    if (renderbuffer != 0 && !findObject(ctx->renderbufferTable, renderbuffer))
      return void(recordGlError(ctx, GL_INVALID_OPERATION));
    if (!isColorDepthStencilAttachmentEnum(attachment)) return void(recordGlError(ctx, GL_INVALID_ENUM));
    const GLenum binding = object == ctx->drawFramebuffer ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER;
    attachRenderbufferImage(object, ctx, binding, renderbuffer, attachment);
  }
  markNamedFramebufferAttach(ctx, object);
}

void APIENTRY glNamedRenderbufferStorageEXT(GLuint renderbuffer, GLenum internalformat, GLsizei width,
                                            GLsizei height) {
  GlContext* ctx = beginNamedCall();
  if (!ctx) return;
  withNamedRenderbuffer(ctx, renderbuffer, [&](Renderbuffer* object) {
    renderbufferStorage(ctx, object, 0, internalformat, width, height);
  });
}

void APIENTRY glNamedRenderbufferStorageMultisampleEXT(GLuint renderbuffer, GLsizei samples, GLenum internalformat,
                                                       GLsizei width, GLsizei height) {
  GlContext* ctx = beginNamedCall();
  if (!ctx) return;
  withNamedRenderbuffer(ctx, renderbuffer, [&](Renderbuffer* object) {
    renderbufferStorage(ctx, object, samples, internalformat, width, height);
  });
}

void APIENTRY glGetNamedRenderbufferParameterivEXT(GLuint renderbuffer, GLenum pname, GLint* params) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx) return;
  withNamedRenderbuffer(ctx, renderbuffer, [&](Renderbuffer* object) {
    if (uint32_t error = getRenderbufferParameter(ctx, object, pname, params)) recordGlError(ctx, error);
  });
}

void APIENTRY glGenerateMultiTexMipmapEXT(GLenum texunit, GLenum target) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx) return;
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTextureUnitCount) return void(recordGlError(ctx, GL_INVALID_ENUM));
  const int32_t index = textureTargetIndex(ctx, target);
  if (index < 0) return;
  // Generation may build its blit shader, which takes the shader mutex:
  // it is taken before the names, in the order draws and a context's
  // destruction keep.
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  if (TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[index])
    generateTextureMipmaps(ctx, texture, index);
}

void APIENTRY glGenerateTextureMipmapEXT(GLuint texture, GLenum target) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx) return;
  const int32_t index = textureTargetIndex(ctx, target);
  if (index < 0) return;
  // Held for the whole call, before every taking of the names: generation
  // may build its blit shader, which takes it.
  DriverMutexLock shaderLock(globalShaderMutex);
  TextureObject* object = nullptr;
  {
    NameTableLock lock(ctx->textureTable);
    object = lookupTextureForTarget(ctx, uint32_t(index), texture);
  }
  if (!object) return;
  if (texture != 0) noteNamedObjectLookedUp(NamedObjectKind::Texture, texture);
  generateTextureMipmaps(ctx, object, index);
  // A default texture (name 0) is looked up without a reference.
  if (texture != 0) {
    NameTableLock lock(ctx->textureTable);
    object->releaseTextureReference(ctx);
  }
}

} // namespace qa
