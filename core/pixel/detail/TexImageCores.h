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

} // namespace pixel
} // namespace qa
