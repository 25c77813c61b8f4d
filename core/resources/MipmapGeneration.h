// glGenerateMipmap and its core: which levels of a texture are to be
// generated from its base level, the conditions OpenGL ES puts on the
// base image, and the hand-over to mipmap generation.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// The target index of a mipmap target: GL_TEXTURE_1D 0, GL_TEXTURE_2D 1,
/// GL_TEXTURE_3D 3, GL_TEXTURE_CUBE_MAP 4, GL_TEXTURE_1D_ARRAY 6,
/// GL_TEXTURE_2D_ARRAY 7 and GL_TEXTURE_CUBE_MAP_ARRAY 11 while a
/// cube-map-array extension is enabled; -1 for everything else.
int32_t textureTargetIndex(const GlContext* ctx, GLenum target);

/// Marks, per face, the levels above the base level that the base image's
/// size implies (up to the maximum level) for generation, then checks what
/// the context requires of the texture (GL_INVALID_OPERATION when it fails,
/// the marks staying) and generates them. A base level outside the level
/// array, or a face without a base image, marks nothing.
void generateTextureMipmaps(GlContext* ctx, TextureObject* texture, int32_t targetIndex);

} // namespace qa
