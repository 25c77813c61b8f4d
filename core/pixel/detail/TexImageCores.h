// The cores of the texture image calls: everything a glTex*Image* or
// glCopyTex*Image* call does after its target check, on a texture the
// caller chose. The plain entry points pass the texture bound to the
// active unit; the multi-texture forms the one bound to a given unit; the
// direct-state forms the one a name gives. Errors go to the context; a
// null texture (no binding) ends a core after its argument checks.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

namespace pixel {

/// The target and size rules a 2D image definition starts with: on
/// OpenGL ES a 2D level whose level-0 size fits, a square cube face,
/// border 0 and no negative size; on the desktop a square cube face.
/// Records the error (with its message) and returns false otherwise.
bool texImage2DShapeAccepted(GlContext* ctx, GLenum target, GLint level, GLsizei width, GLsizei height,
                             GLint border);

void texImage1DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                    GLint internalformat, GLsizei width, GLint border, GLenum format, GLenum type, const void* pixels);

void texImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                    GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type,
                    const void* pixels);

void texImage3DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                    GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format,
                    GLenum type, const void* pixels);

void texSubImage1DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                       GLint xoffset, GLsizei width, GLenum format, GLenum type, const void* pixels);

void texSubImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                       GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       const void* pixels);

void texSubImage3DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                       GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                       GLenum format, GLenum type, const void* pixels);

/// glCopyTexImage1D (\p height 1) and glCopyTexImage2D: the texture's
/// copy-in-progress flag is set while the core runs.
void copyTexImageCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                      GLenum internalFormat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border);

void copyTexSubImage1DCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLint level, GLint xoffset,
                           GLint x, GLint y, GLsizei width);

void copyTexSubImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                           GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height);

void copyTexSubImage3DCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLint level, GLint xoffset,
                           GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height);

/// glCompressedTexImage2D after its target check: the bindless and size
/// checks, then compressedTexImage2DCore.
void compressedTexImage2DChecked(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex,
                                 GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,
                                 GLsizei imageSize, const void* data);
void compressedTexImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                              GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                              const void* data);

/// glCompressedTexImage3D after its target check: the size checks, then
/// compressedTexImage3DCore.
void compressedTexImage3DChecked(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex,
                                 GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth,
                                 GLint border, GLsizei imageSize, const void* data);
void compressedTexImage3DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                              GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border,
                              GLsizei imageSize, const void* data);

void compressedTexSubImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex,
                                 GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                                 GLenum format, GLsizei imageSize, const void* data);

void compressedTexSubImage3DCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLint level,
                                 GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,
                                 GLsizei depth, GLenum format, GLsizei imageSize, const void* data);

/// What a one-dimensional compressed image call does after its target
/// check: no compressed format has a 1D form, so it is refused.
void compressedTexImage1DRefusal(GlContext* ctx);
/// The same for a region: GL_INVALID_ENUM for the block formats that
/// exist only in two or more dimensions, GL_INVALID_OPERATION for any
/// other format, which no 1D image can hold.
void compressedTexSubImage1DRefusal(GlContext* ctx, GLenum format);

} // namespace pixel
} // namespace qa
