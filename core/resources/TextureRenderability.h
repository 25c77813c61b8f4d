// Whether an OpenGL ES texture image of an internal format may be a render
// target: the question mipmap generation asks of a texture's base image
// (it renders each level from the one above). The image-specification code
// asks it of multisample images too.
#pragma once

#include <GL/glcorearb.h>

namespace qa {

struct GlContext;

/// True on desktop contexts. In OpenGL ES every format is renderable but
/// the unrenderable list (GL_ALPHA, the unsigned and signed integer RGB
/// formats, GL_RGB10, GL_RGB32F, GL_RGB9_E5, the sRGB RGB formats and the
/// signed normalised formats); GL_RGB and GL_RGBA but with the
/// GL_UNSIGNED_INT_2_10_10_10_REV client type \p unsizedType; and the
/// float formats while the colour-buffer extensions that make them
/// renderable are enabled.
bool isInternalFormatRenderable(const GlContext* ctx, GLenum internalFormat, GLenum unsizedType);

} // namespace qa
