// The buffer-texture entry points: glTexBuffer and glTexBufferRange on the
// active unit, glMultiTexBufferEXT on a given unit, glTextureBufferEXT and
// glTextureBufferRangeEXT by texture name. Each makes its own entry checks
// and hands the texture to texBufferForTexture.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"

namespace qa {
namespace {

/// A texture range's offset must be a multiple of this for glTexBufferRange.
constexpr GLintptr kRangeOffsetAlignment = 16;

bool isBufferTarget(GlContext* ctx, GLenum target) {
  if (target == GL_TEXTURE_BUFFER)
    return true;
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

bool rangeValid(GlContext* ctx, GLintptr offset, GLsizeiptr size, bool aligned) {
  if (offset >= 0 && size > 0 && (!aligned || offset % kRangeOffsetAlignment == 0))
    return true;
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

TextureObject* boundBufferTexture(GlContext* ctx, uint32_t unit) {
  return ctx->texture.textureUnits[unit].boundTexture[TextureTargetBuffer];
}

/// The direct-state forms: the texture of \p name (the default buffer
/// texture for 0) held until the attach is over.
void attachByName(GlContext* ctx, GLuint name, GLenum internalformat, GLuint buffer, int64_t offset, int64_t size) {
  TextureObject* texture = nullptr;
  {
    NameTableLock lock(ctx->textureTable);
    texture = lookupTextureForTarget(ctx, TextureTargetBuffer, name);
  }
  if (!texture)
    return;
  texBufferForTexture(ctx, texture, internalformat, buffer, offset, size);
  if (name != 0) {
    NameTableLock lock(ctx->textureTable);
    texture->releaseTextureReference(ctx);
  }
}

} // namespace

void APIENTRY glTexBuffer(GLenum target, GLenum internalformat, GLuint buffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !isBufferTarget(ctx, target))
    return;
  texBufferForTexture(ctx, boundBufferTexture(ctx, ctx->texture.activeTextureUnit), internalformat, buffer, 0, 0);
}

void APIENTRY glTexBufferRange(GLenum target, GLenum internalformat, GLuint buffer, GLintptr offset,
                               GLsizeiptr size) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !isBufferTarget(ctx, target) || !rangeValid(ctx, offset, size, true))
    return;
  texBufferForTexture(ctx, boundBufferTexture(ctx, ctx->texture.activeTextureUnit), internalformat, buffer,
                      int64_t(offset), int64_t(size));
}

void APIENTRY glMultiTexBufferEXT(GLenum texunit, GLenum target, GLenum internalformat, GLuint buffer) {
  // Only the compatibility table holds it: no lost-context test.
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTextureUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (isBufferTarget(ctx, target))
    texBufferForTexture(ctx, boundBufferTexture(ctx, unit), internalformat, buffer, 0, 0);
}

void APIENTRY glTextureBufferEXT(GLuint texture, GLenum target, GLenum internalformat, GLuint buffer) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !isBufferTarget(ctx, target))
    return;
  attachByName(ctx, texture, internalformat, buffer, 0, 0);
}

void APIENTRY glTextureBufferRangeEXT(GLuint texture, GLenum target, GLenum internalformat, GLuint buffer,
                                      GLintptr offset, GLsizeiptr size) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !isBufferTarget(ctx, target) || !rangeValid(ctx, offset, size, false))
    return;
  attachByName(ctx, texture, internalformat, buffer, int64_t(offset), int64_t(size));
}

} // namespace qa
