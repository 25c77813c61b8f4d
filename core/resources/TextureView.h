// Texture views: a new texture object that shares the immutable storage of
// an existing texture and reinterprets a range of its levels and layers,
// possibly with another target and a compatible internal format.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// The view-compatibility class of an internal format (the image-copy
/// classes whatever the context enables); 0 for a format without one. Two
/// internal formats view each other when they are equal or share a class.
uint32_t viewCompatibilityClass(GLenum internalFormat);

/// True when a texture of target index \p originIndex may be viewed with
/// target index \p viewIndex.
bool viewTargetsCompatible(uint32_t originIndex, uint32_t viewIndex);

/// glTextureView after the zero-name check, under the texture name table's
/// lock; records its GL errors. Everything the storage allocation refuses
/// is checked before the view object is made; should the allocation fail
/// still, the object is removed again and the name stays generated.
void textureViewCore(GlContext* ctx, uint32_t texture, GLenum target, uint32_t origTexture,
                     GLenum internalFormat, uint32_t minLevel, uint32_t numLevels,
                     uint32_t minLayer, uint32_t numLayers);

} // namespace qa
