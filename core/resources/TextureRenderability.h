// Whether an OpenGL ES texture image of an internal format may be a render
// target: the question mipmap generation asks of a texture's base image
// (it renders each level from the one above). The image-specification code
// asks it of multisample images too.
#pragma once

#include <GL/glcorearb.h>

namespace qa {

struct GlContext;

/// In an OpenGL ES context: the colour-renderable sized formats, the depth
/// and stencil formats, the float formats while GL_EXT_color_buffer_float
/// is enabled, and the unsized GL_RGB and GL_RGBA images of the client
/// types that have a renderable layout. True on desktop contexts.
bool isInternalFormatRenderable(const GlContext* ctx, GLenum internalFormat, GLenum unsizedType);

} // namespace qa
