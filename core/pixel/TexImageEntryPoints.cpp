// glTexImage2D, glTexSubImage2D, glCompressedTexImage2D and
// glCompressedTexSubImage2D in their least form: each checks its target
// and level and runs the argument checks of its transfer, recording the
// first error. A call that passes leaves the texture as it was: the image
// transfer cores that define and update images are not part of the driver
// yet.
//
// The errors of the checks that have messages of their own are stored
// without the generic message, so that a debug log holds one message per
// refused call (those checks' failures without a message of their own post
// none); the errors of the checks without messages are recorded with the
// generic one.
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/detail/TexImageChecks.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

/// The context of a texture image call, or null when the call must not
/// run (no live context, or inside glBegin/glEnd).
GlContext* enterTexImageCall() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return nullptr;
  return ctx;
}

/// The target's index for the call kind, or -1 with its error recorded.
int32_t texImageTarget(GlContext* ctx, GLenum target, uint32_t kind) {
  return validateTextureTarget(ctx, target, kind, GL_INVALID_ENUM);
}

bool levelInRange(GlContext* ctx, GLint level) {
  if (level >= 0 && uint32_t(level) < ctx->info.limits.textureLevelCount)
    return true;
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

/// Stores the error of a check that posted its own message; true when
/// there was none.
bool passedMessagedCheck(GlContext* ctx, GLenum error) {
  if (error)
    storeGlError(ctx, error);
  return error == 0;
}

/// Records the error of a check without messages; true when there was none.
bool passedCheck(GlContext* ctx, GLenum error) {
  if (error)
    recordGlError(ctx, error);
  return error == 0;
}

uint32_t faceOf(GLenum target) {
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
    return target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  return 0;
}

/// The image a sub-image call updates, on the active unit's texture; null
/// when the level was never specified.
const TextureImage* boundImage(const GlContext* ctx, uint32_t targetIndex, GLenum target, GLint level) {
  const TextureObject* texture = ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[targetIndex];
  if (!texture || faceOf(target) >= texture->faceCount)
    return nullptr;
  const TextureImage* image = textureImage(texture, faceOf(target), uint32_t(level));
  return image && image->width > 0 ? image : nullptr;
}

} // namespace

void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                           GLint border, GLenum format, GLenum type, const void*) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t targetIndex = texImageTarget(ctx, target, TexFuncImage2D);
  if (targetIndex < 0 || !levelInRange(ctx, level))
    return;
  uint32_t formatKind = format;
  uint32_t typeKind = type;
  if (!passedMessagedCheck(ctx, validateTexImageDimensions(ctx, GLenum(internalformat), width, height, 1, border,
                                                           formatKind, typeKind)))
    return;
  if (pixel::isEsContext(ctx) &&
      !validateEsFormatTypeCombination(ctx, GLenum(internalformat), format, type, true)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  passedMessagedCheck(
      ctx, validateInternalFormatForTarget(ctx, uint32_t(targetIndex), GLenum(internalformat), formatKind, true));
}

void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint, GLint, GLsizei, GLsizei, GLenum format,
                              GLenum type, const void*) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t targetIndex = texImageTarget(ctx, target, TexFuncSubImage2D);
  if (targetIndex < 0 || !levelInRange(ctx, level))
    return;
  uint32_t formatKind = format;
  uint32_t typeKind = type;
  if (!passedMessagedCheck(ctx, validateTexImageFormatType(ctx, formatKind, typeKind, PixelOpTexImage)))
    return;
  const TextureImage* image = boundImage(ctx, uint32_t(targetIndex), target, level);
  if (!passedCheck(ctx, validateTexSubImageTarget(ctx, uint32_t(targetIndex), image, formatKind)))
    return;
  if (pixel::isEsContext(ctx) && image &&
      !validateEsFormatTypeCombination(ctx, image->internalFormat, format, type, true))
    recordGlError(ctx, GL_INVALID_OPERATION);
}

void APIENTRY glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                     GLsizei height, GLint border, GLsizei imageSize, const void*) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  if (texImageTarget(ctx, target, TexFuncCompressedImage2D) < 0)
    return;
  passedCheck(ctx, validateCompressedTexImageArgs(ctx, level, internalformat, width, height, 1, border, imageSize));
}

void APIENTRY glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                        GLsizei height, GLenum, GLsizei, const void*) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t targetIndex = texImageTarget(ctx, target, TexFuncCompressedSubImage2D);
  if (targetIndex < 0 || !levelInRange(ctx, level))
    return;
  const TextureImage* image = boundImage(ctx, uint32_t(targetIndex), target, level);
  passedCheck(ctx, validateCompressedSubImageRegion(image, xoffset, yoffset, 0, width, height, 1));
}

} // namespace qa
