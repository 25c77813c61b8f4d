// The internal-format queries: glGetInternalformativ and
// glGetInternalformati64v report whether and how a texture target or
// GL_RENDERBUFFER holds an internal format, from the descriptor a texture
// or renderbuffer of that format would get. Nothing is allocated and no
// state changes but the error a query records and, for
// GL_AUTO_GENERATE_MIPMAP, a performance message.
#pragma once

#include <GL/glcorearb.h>

namespace qa {

struct GlContext;

/// The query after the entry point's lost-context test: GL_SAMPLES writes
/// up to bufSize values, every other pname params[0] alone. A value above
/// the GLint range is written as 2147483647.
void getInternalformativCore(GlContext* ctx, GLenum target, GLenum internalFormat, GLenum pname,
                             GLsizei bufSize, GLint* params);

/// The same query with 64-bit values: products and sample counts at full
/// width, everything else zero-extended.
void getInternalformati64vCore(GlContext* ctx, GLenum target, GLenum internalFormat,
                               GLenum pname, GLsizei bufSize, GLint64* params);

} // namespace qa
