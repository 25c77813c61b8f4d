// Defining a level image of a texture (glTexImage2D and the calls that
// share its core) and replacing a region of one (glTexSubImage2D): the
// checks against the texture and the unpack buffer, the image record the
// definition fills, the storage shape it keeps, and the hand-over of the
// texels to the load core.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureImage;
struct TextureObject;

/// Defines level \p level of face \p face of \p texture (target index
/// \p targetIndex) from the arguments of an image call: sizes include the
/// border, format and type are the reduced codes; format FormatClassNone
/// with a compressed internal format marks compressed data, whose size the
/// caller has checked. Records its errors; a
/// proxy target records none for its size failures but resets its image.
void defineTextureImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, uint32_t level,
                        GLenum internalFormat, int32_t width, int32_t height, int32_t depth, int32_t border,
                        uint32_t format, uint32_t type, const void* pixels);

/// Defines the single image of a multisample texture (target index
/// \p targetIndex, proxy or not) whose arguments passed their checks:
/// \p samples is rounded up to a count the format supports, then the
/// anti-aliasing settings may make it 1. Records its errors.
void defineMultisampleTextureImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, int32_t samples,
                                   GLenum internalFormat, int32_t width, int32_t height, int32_t depth);

/// The empty image of a proxy whose definition failed: no size, GL_RGBA,
/// the placeholder format. Moves the texture's change count.
void resetProxyImage(TextureObject* texture, TextureImage& image);

/// Automatic mipmap generation before the texels of \p image change: an
/// update of the base level with GL_GENERATE_MIPMAP on marks the chain
/// below it pending, of another level unmarks that level; with it off,
/// what is still pending is generated first.
void settleMipmapsBeforeUpdate(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image);

/// The region update of an existing image, after every check: hands the
/// region to the load core (the compressed one for format
/// FormatClassNone).
void uploadTextureSubImage(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image, int32_t x,
                           int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t format,
                           uint32_t type, const void* pixels);

} // namespace qa
