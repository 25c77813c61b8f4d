// Texture image definition and region updates.
#include "core/pixel/TexImageDefinition.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/pixel/MipmapBackEnd.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TexImageCompressed.h"
#include "core/pixel/TexImageLoad.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/pixel/detail/TexImageChecks.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureStorage.h"

#include <algorithm>

namespace qa {
namespace {

using pixel::TexImageMessage;

bool isProxyIndex(uint32_t index) { return index >= TextureTargetProxy1D && index < kTextureTargetIndexCount; }

/// The real target a proxy stands for.
uint32_t baseTargetIndex(uint32_t index) {
  constexpr uint32_t kProxyBases[] = {TextureTarget1D,
                                      TextureTarget2D,
                                      TextureTargetRectangle,
                                      TextureTarget3D,
                                      TextureTargetCubeMap,
                                      TextureTarget1DArray,
                                      TextureTarget2DArray,
                                      TextureTarget2DMultisample,
                                      TextureTarget2DMultisampleArray,
                                      TextureTargetCubeMapArray};
  return isProxyIndex(index) ? kProxyBases[index - TextureTargetProxy1D] : index;
}

struct Extents {
  int32_t width, height, depth;
};

/// The stored extents of an image given with border \p b: the border
/// counts twice where the target has it; false for targets whose images
/// are not defined here.
bool storedExtents(uint32_t targetIndex, int32_t width, int32_t height, int32_t depth, int32_t b, Extents& out) {
  switch (baseTargetIndex(targetIndex)) {
  case TextureTarget1D:
    out = {width - 2 * b, 1, 1};
    return true;
  case TextureTarget2D:
  case TextureTarget2DMultisample:
  case TextureTargetCubeMap:
    out = {width - 2 * b, height - 2 * b, 1};
    return true;
  case TextureTargetRectangle:
    out = {width, height, 1};
    return true;
  case TextureTarget3D:
    out = {width - 2 * b, height - 2 * b, depth - 2 * b};
    return true;
  case TextureTarget1DArray:
    out = {width - 2 * b, 1, depth};
    return true;
  case TextureTarget2DArray:
  case TextureTarget2DMultisampleArray:
  case TextureTargetCubeMapArray:
    out = {width - 2 * b, height - 2 * b, depth};
    return true;
  default:
    return false;
  }
}

/// The compatibility-profile enums the core header does not name.
constexpr GLenum kGlBitmapType = 0x1A00;
constexpr GLenum kGlLuminance = 0x1909;
constexpr GLenum kGlLuminanceAlpha = 0x190A;
constexpr GLenum kGlBgraExt = 0x80E1;
/// The code of GL_LUMINANCE among the depth texture modes.
constexpr int32_t kDepthModeLuminance = 2;

/// The GL type of each ClientTypeCode, as OpenGL ES images record the
/// type their unsized formats were given with.
constexpr GLenum kClientTypeEnums[] = {
    GL_BYTE,
    GL_UNSIGNED_BYTE,
    GL_SHORT,
    GL_UNSIGNED_SHORT,
    GL_INT,
    GL_UNSIGNED_INT,
    GL_HALF_FLOAT,
    GL_FLOAT,
    kGlBitmapType,
    GL_UNSIGNED_BYTE_3_3_2,
    GL_UNSIGNED_SHORT_5_6_5,
    GL_UNSIGNED_SHORT_4_4_4_4,
    GL_UNSIGNED_SHORT_5_5_5_1,
    GL_UNSIGNED_INT_8_8_8_8,
    GL_UNSIGNED_INT_10_10_10_2,
    GL_UNSIGNED_BYTE_2_3_3_REV,
    GL_UNSIGNED_SHORT_5_6_5_REV,
    GL_UNSIGNED_SHORT_4_4_4_4_REV,
    GL_UNSIGNED_SHORT_1_5_5_5_REV,
    GL_UNSIGNED_INT_8_8_8_8_REV,
    GL_UNSIGNED_INT_10F_11F_11F_REV,
    GL_UNSIGNED_INT_5_9_9_9_REV,
    GL_UNSIGNED_INT_2_10_10_10_REV,
    GL_UNSIGNED_INT_24_8,
    GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
};

/// OpenGL ES: the client type an unsized or depth-stencil image keeps
/// with it; 0 for every other image.
GLenum esImageType(const GlContext* ctx, GLenum internalFormat, uint32_t format, uint32_t type) {
  const bool unsized = internalFormat == kGlBgraExt || internalFormat == GL_ALPHA || internalFormat == GL_RGB ||
                       internalFormat == GL_RGBA || internalFormat == kGlLuminance ||
                       internalFormat == kGlLuminanceAlpha;
  if (!ctx->version.gles || (!unsized && format != FormatClassDepthStencil))
    return 0;
  return type < sizeof(kClientTypeEnums) / sizeof(kClientTypeEnums[0]) ? kClientTypeEnums[type] : 0;
}

int32_t floorLog2(int32_t value) {
  int32_t log = 0;
  while (value > 1) {
    value >>= 1;
    ++log;
  }
  return log;
}

bool isMultisampleIndex(uint32_t index) {
  const uint32_t base = baseTargetIndex(index);
  return base == TextureTarget2DMultisample || base == TextureTarget2DMultisampleArray;
}

/// Levels from an image of these extents down to 1 x 1: array layers do
/// not shrink.
int32_t chainLength(uint32_t targetIndex, const Extents& e) {
  if (isMultisampleIndex(targetIndex) || baseTargetIndex(targetIndex) == TextureTargetRectangle)
    return 1;
  const int32_t largest =
      isArrayTargetIndex(targetIndex) ? std::max(e.width, e.height) : std::max({e.width, e.height, e.depth});
  return 1 + floorLog2(largest);
}

int32_t blocksOf(int32_t size, uint8_t block, bool compressed) {
  return compressed && block > 1 ? (size + block - 1) / block : size;
}

void stepChangeCount(TextureObject* texture) {
  if (++texture->changeCount == 0)
    texture->changeCount = 1;
}

bool hasGpuStorage(const TextureObject* texture) {
  const TextureStorage* storage = texture->storage;
  return storage && (storage->resource || storage->planes[0] || storage->planes[1]);
}

/// Whether a new level-0 image replaces the storage shape the texture
/// was laid out for.
bool changesStorageShape(const TextureObject* texture, const PixelFormatDescriptor* format, const Extents& e,
                         int32_t samples) {
  if (texture->width == 0 && texture->height == 0 && texture->depth == 0)
    return false;
  const bool sameLayout = texture->format && format && texture->format->formatId == format->formatId;
  return !sameLayout || e.width != std::max(texture->width, 1) || e.height != std::max(texture->height, 1) ||
         e.depth != std::max(texture->depth, 1) || samples != texture->samples;
}

void fillImageRecord(TextureImage& image, uint32_t targetIndex, const PixelFormatDescriptor* format,
                     const PixelFormatDescriptor* stencilFormat, GLenum internalFormat, const Extents& e,
                     int32_t border, int32_t samples) {
  const bool compressed = format && isCompressedPixelFormat(*format);
  image.format = format;
  image.stencilFormat = stencilFormat;
  image.internalFormat = internalFormat;
  image.width = e.width;
  image.height = e.height;
  image.depth = e.depth;
  image.border = border;
  image.samples = samples;
  image.widthBlocks = blocksOf(e.width, format ? format->blockWidth : 1, compressed);
  image.heightBlocks = blocksOf(e.height, format ? format->blockHeight : 1, compressed);
  image.depthBlocks = blocksOf(e.depth, format ? format->blockDepth : 1, compressed);
  if (baseTargetIndex(targetIndex) == TextureTargetRectangle) {
    image.log2Width = image.log2Height = 15;
    image.log2Depth = 0;
  } else {
    image.log2Width = floorLog2(e.width);
    image.log2Height = floorLog2(e.height);
    image.log2Depth = floorLog2(e.depth);
  }
}

/// The texture's shape as the storage will be laid out for it: within
/// the size limits (GL_INVALID_VALUE), and a layout the device can make
/// for its whole chain (GL_OUT_OF_MEMORY).
GLenum checkStorageShape(const GlContext* ctx, const TextureObject* texture, uint32_t targetIndex,
                         const TextureImage& image) {
  TextureImage shape = image;
  shape.level = 0;
  shape.width = texture->width;
  shape.height = texture->height;
  shape.depth = texture->depth;
  if (const GLenum error = checkTextureStorageSize(ctx, texture, shape))
    return error;
  shape.levelsFromHere = chainLength(targetIndex, {shape.width, shape.height, shape.depth});
  const PixelFormatDescriptor* format = texture->format ? texture->format : image.format;
  if (format && !textureStorageLayoutFits(texture, baseTargetIndex(targetIndex), shape, *format))
    return GL_OUT_OF_MEMORY;
  return 0;
}

/// The levels of the face's level array and of its masks.
uint32_t faceLevelCount(const GlContext* ctx) { return std::min<uint32_t>(ctx->info.limits.textureLevelCount, 32); }

/// Automatic generation before a definition or an update of \p level
/// replaces texels: a new base level marks the chain below it pending
/// (\p chain levels from the base, the base itself not), another level is
/// no longer pending; with generation off, what is still pending is
/// generated first.
void settlePendingMipmaps(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t chain) {
  TextureFace& record = texture->faces[face];
  const bool baseLevel = texture->baseLevel >= 0 && level == uint32_t(texture->baseLevel);
  if (texture->generateMipmap && baseLevel) {
    const uint32_t last = std::min<uint32_t>(level + uint32_t(std::max(chain, 1)), faceLevelCount(ctx));
    for (uint32_t n = level + 1; n < last; ++n)
      record.mipmapRegenerate |= 1u << n;
    record.mipmapRegenerate &= ~(1u << level);
  } else if (texture->generateMipmap) {
    record.mipmapRegenerate &= ~(1u << level);
  } else if (record.mipmapRegenerate) {
    generateMipmaps(ctx, texture, texture->baseLevel);
  }
}

/// The records of the levels below a new base level that automatic
/// generation will fill: each half the one above (array layers stay),
/// with the base's formats; a compressed level counts the blocks its
/// texels need.
void defineGeneratedLevels(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, uint32_t targetIndex,
                           const TextureImage& base) {
  const bool layers = isArrayTargetIndex(targetIndex);
  const auto half = [](int32_t size) { return std::max(size / 2, 1); };
  const bool compressed = base.format && isCompressedPixelFormat(*base.format);
  const uint8_t blockWidth = base.format ? base.format->blockWidth : 1;
  const uint8_t blockHeight = base.format ? base.format->blockHeight : 1;
  int32_t width = base.width, height = base.height, depth = base.depth;
  for (int32_t i = 1; i < base.levelsFromHere && level + uint32_t(i) < faceLevelCount(ctx); ++i) {
    width = half(width);
    height = half(height);
    depth = layers ? depth : half(depth);
    // Sizes halve in texels; a partial block still takes a whole one.
    TextureImage& image = *textureImage(texture, face, level + uint32_t(i));
    defineMipLevel(image, base, height, width, depth, blocksOf(height, blockHeight, compressed),
                   blocksOf(width, blockWidth, compressed), base.levelsFromHere - i);
    texture->faces[face].verifiedLevelMask &= ~(1u << (level + uint32_t(i)));
  }
}

} // namespace

void resetProxyImage(TextureObject* texture, TextureImage& image) {
  stepChangeCount(texture);
  image.width = image.height = image.depth = image.border = 0;
  image.widthBlocks = image.heightBlocks = image.depthBlocks = 0;
  image.levelsFromHere = 0;
  image.samples = 0;
  image.internalFormat = GL_RGBA;
  image.format = placeholderPixelFormat;
  image.stencilFormat = nullptr;
}

namespace {

/// The GL target a multisample image's sample count is checked for.
GLenum multisampleTargetOf(uint32_t targetIndex) {
  return baseTargetIndex(targetIndex) == TextureTarget2DMultisampleArray ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY
                                                                         : GL_TEXTURE_2D_MULTISAMPLE;
}

/// The definition with \p requestedSamples (0 for single-sample images).
void defineImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, uint32_t level,
                 int32_t requestedSamples, GLenum internalFormat, int32_t width, int32_t height, int32_t depth,
                 int32_t border, uint32_t format, uint32_t type, const void* pixels) {
  Extents e{};
  if (!storedExtents(targetIndex, width, height, depth, border, e))
    return;
  const TextureParameters params{uint32_t(texture->memoryLayout)};
  const PixelFormatDescriptor* chosen =
      choosePixelFormatForTarget(*ctx, targetIndex, internalFormat, format, type, false, &params);
  if (!chosen) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const PixelFormatDescriptor* chosenStencil =
      choosePixelFormatForTarget(*ctx, targetIndex, internalFormat, format, type, true, &params);
  if (texture->immutable) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::ImmutableTexture));
    return;
  }
  // A requested count is rounded up to one the format supports, then the
  // anti-aliasing settings may turn multisampling off.
  int32_t samples = 1;
  if (requestedSamples > 0) {
    int32_t rounded = requestedSamples;
    if (!chooseRenderbufferSampleCount(*ctx, multisampleTargetOf(targetIndex), *chosen, rounded, 0)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    samples = effectiveSampleCount(ctx, rounded);
  }
  if ((texture->memoryLayout == TextureMemoryLinear || texture->memoryLayout == TextureMemoryLinearCpuCached) &&
      chosen->depthBits != 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // OpenGL ES reads an unsized depth image as luminance.
  if (ctx->version.gles && (internalFormat == GL_DEPTH_COMPONENT || internalFormat == GL_DEPTH_STENCIL)) {
    texture->depthTextureMode = kGlLuminance;
    texture->depthTextureModeIndex = kDepthModeLuminance;
  }
  stepChangeCount(texture);

  const bool empty = int64_t(e.width) * e.height * e.depth == 0;
  const PixelFormatDescriptor* imageFormat = empty ? placeholderPixelFormat : chosen;
  const PixelFormatDescriptor* imageStencil = empty ? nullptr : chosenStencil;
  GLenum storedFormat = internalFormat;
  if (!empty && chosen->compressedFormat)
    storedFormat = chosen->compressedFormat;
  if (empty)
    e = {0, 0, 0};
  const bool proxy = isProxyIndex(targetIndex);
  TextureImage& image = *textureImage(texture, face, level);

  // A new level-0 shape: the other levels leave the surface laid out for
  // the old one, into copies of their own, and every chain is checked
  // again.
  const bool shapeChanged = level == 0 && !empty && changesStorageShape(texture, chosen, e, samples);
  if (shapeChanged && !proxy) {
    for (uint32_t f = 0; f < texture->faceCount; ++f)
      texture->faces[f].verifiedLevelMask = 0;
    if (hasGpuStorage(texture))
      moveLevelsToSystemCopies(ctx, texture);
  }
  texture->faces[face].verifiedLevelMask &= ~(1u << level);

  fillImageRecord(image, targetIndex, imageFormat, imageStencil, storedFormat, e, empty ? 0 : border, samples);
  image.unsizedType = esImageType(ctx, internalFormat, format, type);
  image.formatMark = 0xFF;
  if (!empty)
    texture->setFormats(chosen, chosenStencil);

  image.levelsFromHere = empty ? 0 : chainLength(targetIndex, e);
  // An image that cannot join the texture's chain is still stored; the
  // completeness walk finds it out of line.
  if (!empty && texture->adoptImageSize(ctx, image) && !hasGpuStorage(texture)) {
    chooseTextureTiling(texture);
    if (const GLenum error = checkStorageShape(ctx, texture, targetIndex, image)) {
      image.levelsFromHere = 0;
      if (proxy)
        resetProxyImage(texture, image);
      else
        recordGlError(ctx, error);
      return;
    }
  }
  if (proxy)
    return;
  if (!empty) {
    settlePendingMipmaps(ctx, texture, face, level, image.levelsFromHere);
    if (texture->generateMipmap && texture->baseLevel >= 0 && level == uint32_t(texture->baseLevel))
      defineGeneratedLevels(ctx, texture, face, level, targetIndex, image);
  }
  // A multisample image has no system-memory form: it lives in the
  // texture's surface from its definition on.
  if (isMultisampleIndex(targetIndex))
    texture->faces[face].placeInSurfaceMask |= 1u << level;
  texture->invalidateState(ctx, kInvalidateCompleteness | kInvalidateHardwareState);
  if (format == FormatClassNone && isCompressedPixelFormat(*chosen))
    loadCompressedTextureImage(ctx, texture, face, level, e.width, e.height, e.depth, pixels);
  else
    loadTextureImage(ctx, texture, face, level, empty ? 0 : width, empty ? 0 : height, empty ? 0 : depth,
                     empty ? 0 : border, format, type, pixels);
}

} // namespace

void defineTextureImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, uint32_t level,
                        GLenum internalFormat, int32_t width, int32_t height, int32_t depth, int32_t border,
                        uint32_t format, uint32_t type, const void* pixels) {
  defineImage(ctx, texture, targetIndex, face, level, 0, internalFormat, width, height, depth, border, format, type,
              pixels);
}

void defineMultisampleTextureImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, int32_t samples,
                                   GLenum internalFormat, int32_t width, int32_t height, int32_t depth) {
  defineImage(ctx, texture, targetIndex, 0, 0, samples, internalFormat, width, height, depth, 0, FormatClassNone,
              TypeNone, nullptr);
}

void settleMipmapsBeforeUpdate(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image) {
  settlePendingMipmaps(ctx, texture, face, uint32_t(image.level), image.levelsFromHere);
}

void uploadTextureSubImage(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image, int32_t x,
                           int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t format,
                           uint32_t type, const void* pixels) {
  settleMipmapsBeforeUpdate(ctx, texture, face, image);
  if (format == FormatClassNone) {
    loadCompressedTextureSubImage(ctx, texture, face, uint32_t(image.level), x, y, z, width, height, depth, pixels,
                                  false);
    return;
  }
  loadTextureSubImage(ctx, texture, face, uint32_t(image.level), x, y, z, width, height, depth, format, type, pixels,
                      false);
}

} // namespace qa
