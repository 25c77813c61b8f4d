// The OpenGL ES render-target formats, as tables of GL enums.
#include "core/resources/TextureRenderability.h"

#include "core/context/GlContext.h"

#include <GL/glext.h>

namespace qa {
namespace {

constexpr GLenum kRenderableFormats[] = {
    GL_R8,       GL_RG8,      GL_RGB8,          GL_RGB565,         GL_RGBA4,
    GL_RGB5_A1,  GL_RGBA8,    GL_RGB10_A2,      GL_RGB10_A2UI,     GL_SRGB8_ALPHA8,
    GL_R8I,      GL_R8UI,     GL_R16I,          GL_R16UI,          GL_R32I,
    GL_R32UI,    GL_RG8I,     GL_RG8UI,         GL_RG16I,          GL_RG16UI,
    GL_RG32I,    GL_RG32UI,   GL_RGBA8I,        GL_RGBA8UI,        GL_RGBA16I,
    GL_RGBA16UI, GL_RGBA32I,  GL_RGBA32UI,      GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24,
    GL_DEPTH_COMPONENT32F, GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8, GL_STENCIL_INDEX8,
};

constexpr GLenum kFloatRenderableFormats[] = {
    GL_R16F, GL_RG16F, GL_RGBA16F, GL_R32F, GL_RG32F, GL_RGBA32F, GL_R11F_G11F_B10F,
};

/// Unsized images and the client types whose layouts can be rendered.
struct UnsizedRenderable {
  GLenum format;
  GLenum type;
};
constexpr UnsizedRenderable kUnsizedRenderable[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_RGB, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
};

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
  if (listed(kRenderableFormats, internalFormat))
    return true;
  if (ctx->info.extensions.enabled[Ext_GL_EXT_color_buffer_float] &&
      listed(kFloatRenderableFormats, internalFormat))
    return true;
  for (const UnsizedRenderable& entry : kUnsizedRenderable)
    if (entry.format == internalFormat && entry.type == unsizedType)
      return true;
  return false;
}

} // namespace qa
