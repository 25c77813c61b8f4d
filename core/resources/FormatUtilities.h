// Small functions that interpret formats for their users: the base format
// a texture returns when sampled, the border colour adjusted to a
// texture's format, mipmap regeneration before sampling, image-format
// codes, client-type element sizes, the shared-exponent texel fetch and
// the fog factor table of the CPU pixel path.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;
struct TextureObject;

/// The texture's depthTextureMode when the depth plane of a depth format
/// is sampled, else the descriptor's baseFormat.
GLenum getTexImageBaseFormat(const PixelFormatDescriptor* descriptor, const TextureObject* texture);

/// The sampler's border colour (four words, floats or integers) as the
/// texture's format needs it.
void adjustBorderColorForFormat(GlContext* ctx, const TextureObject* texture,
                                const uint32_t source[4], uint32_t destination[4]);

/// Regenerates a texture's mipmaps before it is sampled when a face asks
/// for it; never for depth formats. Returns whether it regenerated.
bool updateTextureForSampling(GlContext* ctx, TextureObject* texture);

/// Defines and fills the mip levels below \p baseLevel on every face whose
/// regeneration mask is set: drawn on the GPU when the marked levels all
/// lie in the texture's GPU resource, else computed on the CPU; the levels
/// of a face's mask are written, every other level keeps its contents.
/// Errors are recorded on the context. Built with the texture image
/// transfers (core/pixel/MipmapBackEnd.cpp).
void generateMipmaps(GlContext* ctx, TextureObject* texture, int32_t baseLevel);

/// The image-format code (1-42) of an internal format image units accept,
/// 0 for any other; GL_RGBA4, GL_RGB5_A1 and GL_RGB565 only with the
/// post-process pass flag.
uint32_t getImageFormatCode(bool postProcessPassFlag, GLenum internalFormat);
/// The image-format code of an application's image load/store format (the
/// 39 rows not kept for the driver's own passes), 0 for every other value.
inline uint32_t imageFormatIndex(GLenum internalFormat) {
  return getImageFormatCode(false, internalFormat);
}

/// Bytes of one element of a ClientTypeCode.
uint32_t componentTypeByteSize(uint32_t clientTypeCode);

/// One GL_RGB9_E5 texel as red, green, blue, alpha.
void fetchRgb9e5Texel(GlContext* ctx, const void* texel, double outRgba[4]);

/// The colour-table layout look-up; there is none.
const PixelFormatDescriptor* nullImageHook(GlContext* ctx, GLenum format, GLenum type);

/// {intercept, slope} lines of exp(-x) over [0, 7), then {0, 0}.
struct FogExpPair {
  float intercept;
  float slope;
};
constexpr uint32_t kFogExpPairCount = 49;
extern const FogExpPair (&fogExpTable)[kFogExpPairCount];

/// exp(-x) through the table: 1 for x <= 0, 0 for x >= 7 and for NaN.
float fogExpLookup(float x);

} // namespace qa
