// The OpenGL ES render-target formats, as tables of GL enums.
#include "core/resources/TextureRenderability.h"

#include "core/context/GlContext.h"

#include <GL/glext.h>

namespace qa {
namespace {

// Refused in OpenGL ES whatever extensions are enabled. GL_RGB16F is left out because one
// extension can admit it.
constexpr GLenum kUnrenderableFormats[] = {
    GL_ALPHA,   GL_RGB10,   GL_RGB32F,  GL_RGB9_E5, GL_SRGB,     GL_SRGB8,
    GL_RGB32UI, GL_RGB16UI, GL_RGB8UI,  GL_RGB32I,  GL_RGB16I,   GL_RGB8I,
    GL_R8_SNORM, GL_RG8_SNORM, GL_RGB8_SNORM, GL_RGBA8_SNORM,
};

/// Renderable with either colour-buffer extension.
constexpr GLenum kHalfFloatFormats[] = {GL_R16F, GL_RG16F, GL_RGBA16F};

/// Renderable with the full-float extension only.
constexpr GLenum kFloatFormats[] = {GL_R32F, GL_RG32F, GL_RGBA32F, GL_R11F_G11F_B10F};

// N is deduced from the array, so tables of different lengths share this scan without a separate
// count.
template <size_t N>
bool listed(const GLenum (&table)[N], GLenum format) {
  for (GLenum entry : table)
    if (entry == format)
      return true;
  return false;
}

} // namespace

bool isInternalFormatRenderable(const GlContext* ctx, GLenum internalFormat, GLenum unsizedType) {
  if (!ctx->version.gles)
    return true;
  const auto& enabled = ctx->info.extensions.enabled;
  const bool floatBuffers = enabled[Ext_GL_EXT_color_buffer_float] != 0;
  const bool halfFloatBuffers = enabled[Ext_GL_EXT_color_buffer_half_float] != 0;
  if (listed(kUnrenderableFormats, internalFormat))
    return false;
  // The client type matters for these two unsized formats only; a sized format gets the same
  // answer whatever type is passed.
  if (internalFormat == GL_RGB || internalFormat == GL_RGBA)
    return unsizedType != GL_UNSIGNED_INT_2_10_10_10_REV;
  // With only the half-float extension enabled, GL_RGBA16F passes here while GL_RGBA32F is refused
  // below.
  if (listed(kHalfFloatFormats, internalFormat))
    return halfFloatBuffers || floatBuffers;
  if (listed(kFloatFormats, internalFormat))
    return floatBuffers;
  // Kept out of kHalfFloatFormats because the full-float extension alone does not admit it.
  if (internalFormat == GL_RGB16F)
    return halfFloatBuffers;
  // A format in no table counts as renderable, so a new unrenderable one must be listed above.
  return true;
}

} // namespace qa
