// glGenerateMipmap: the target rule, the ES format conditions and the level
// masks handed to mipmap generation.
#include "core/resources/MipmapGeneration.h"

#include "core/context/Extensions.h"
#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureRecords.h"

#include <algorithm>

namespace qa {
namespace {

constexpr uint32_t kLevelMaskBits = 32;

bool cubeMapArrayOffered(const GlContext* ctx) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_ARB_texture_cube_map_array] || enabled[Ext_GL_EXT_texture_cube_map_array] ||
         enabled[Ext_GL_OES_texture_cube_map_array];
}

/// Whether glGenerateMipmap takes the target in this context.
bool mipmapTargetAccepted(const GlContext* ctx, GLenum target) {
  switch (target) {
  case GL_TEXTURE_2D:
  case GL_TEXTURE_3D:
  case GL_TEXTURE_CUBE_MAP:
  case GL_TEXTURE_2D_ARRAY:
    return true;
  case GL_TEXTURE_CUBE_MAP_ARRAY:
    return cubeMapArrayOffered(ctx);
  case GL_TEXTURE_1D:
  case GL_TEXTURE_1D_ARRAY:
    return !ctx->version.gles2OrLater;
  default:
    return false;
  }
}

/// The texture's format is a compressed row (formats stored decoded are
/// not).
bool isCompressedTexture(const TextureObject* texture) {
  const PixelFormatDescriptor* format = texture->format;
  return format && (format->compressedFormat != 0 || isCompressedPixelFormat(*format));
}

bool hasStencilBits(const TextureObject* texture) {
  return (texture->format && texture->format->stencilBits) ||
         (texture->stencilFormat && texture->stencilFormat->stencilBits);
}

/// The levels a full chain from an image of this size has.
int32_t impliedLevelCount(const TextureImage& image, int32_t targetIndex) {
  int32_t largest = std::max(image.width, image.height);
  if (targetIndex == TextureTarget3D) largest = std::max(largest, image.depth);
  int32_t levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

/// Bits first to first + count - 1, those inside the mask's width only.
uint32_t levelBits(int32_t first, int32_t count) {
  uint32_t mask = 0;
  for (int32_t bit = first; bit < first + count; ++bit)
    if (bit >= 0 && uint32_t(bit) < kLevelMaskBits) mask |= 1u << bit;
  return mask;
}

/// Step one of the core: each face's levels to generate.
void markLevelsToGenerate(GlContext* ctx, TextureObject* texture, int32_t targetIndex) {
  const int32_t base = texture->baseLevel;
  // The base level is an application value; the level array is not.
  if (base < 0 || uint32_t(base) >= ctx->info.limits.textureLevelCount) return;
  for (uint32_t f = 0; f < texture->faceCount && f < kMaxTextureFaces; ++f) {
    if (!texture->faces[f].levels) continue;
    const TextureImage* image = texture->faces[f].levels[base];
    if (!image || (image->width <= 1 && image->height <= 1 && image->depth <= 1)) continue;
    const int32_t n = std::min(texture->maxLevel - base, impliedLevelCount(*image, targetIndex) - 1);
    if (n <= 0) continue;
    texture->faces[f].mipmapRegenerate |= levelBits(base + 1, n);
    texture->invalidateState(ctx, kInvalidateCompleteness);
  }
}

/// OpenGL ES: the base format and the shape the texture must have.
bool meetsGenerationRules(GlContext* ctx, const TextureObject* texture, int32_t targetIndex) {
  if (ctx->version.gles) {
    const bool formatUsable = texture->isBaseFormatUnsized(ctx) ||
                              (texture->isBaseFormatRenderable(ctx) && texture->isBaseFormatFilterable(ctx));
    if (!formatUsable || texture->internalFormat == GL_SRGB || texture->internalFormat == GL_SRGB_ALPHA)
      return false;
  }
  if (targetIndex == TextureTargetCubeMap && !texture->isCubeComplete(ctx)) return false;
  if (targetIndex == TextureTargetCubeMapArray && !texture->canGenerateCubeArrayMipmap(ctx)) return false;
  return true;
}

} // namespace

int32_t textureTargetIndex(const GlContext* ctx, GLenum target) {
  switch (target) {
  case GL_TEXTURE_1D: return TextureTarget1D;
  case GL_TEXTURE_2D: return TextureTarget2D;
  case GL_TEXTURE_3D: return TextureTarget3D;
  case GL_TEXTURE_CUBE_MAP: return TextureTargetCubeMap;
  case GL_TEXTURE_1D_ARRAY: return TextureTarget1DArray;
  case GL_TEXTURE_2D_ARRAY: return TextureTarget2DArray;
  case GL_TEXTURE_CUBE_MAP_ARRAY: return cubeMapArrayOffered(ctx) ? int32_t(TextureTargetCubeMapArray) : -1;
  default: return -1;
  }
}

void generateTextureMipmaps(GlContext* ctx, TextureObject* texture, int32_t targetIndex) {
  markLevelsToGenerate(ctx, texture, targetIndex);
  if (!meetsGenerationRules(ctx, texture, targetIndex)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  generateMipmaps(ctx, texture, texture->baseLevel);
}

void APIENTRY glGenerateMipmap(GLenum target) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  const int32_t index = textureTargetIndex(ctx, target);
  if (!mipmapTargetAccepted(ctx, target) || index < 0) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Generation may build its blit shader, which takes the shader mutex:
  // it is taken before the names, in the order draws and a context's
  // destruction keep.
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  TextureObject* texture = ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[index];
  if (!texture) return;
  if (ctx->version.gles && (isCompressedTexture(texture) || hasStencilBits(texture))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  generateTextureMipmaps(ctx, texture, index);
}

} // namespace qa
