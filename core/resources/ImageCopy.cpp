// glCopyImageSubData: view classes, operand resolution, the checks in
// their order and the copy dispatch.
#include "core/resources/AttachmentResolves.h"
#include "core/resources/ImageCopy.h"

#include "core/context/Extensions.h"
#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/ImageCopyOperations.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureCompleteness.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"
#include "hw/SurfRes.h"

#include <GL/glext.h>

namespace qa {
namespace {

enum class ViewClassAvailability : uint8_t { Always, S3tc, Private };

struct ViewClassFormat {
  GLenum internalFormat;
  uint32_t viewClass;
  ViewClassAvailability availability;
};

constexpr ViewClassFormat kViewClassFormats[] = {
#define VIEW_CLASS_FORMAT(format, viewClass, availability)                                                      \
  {format, viewClass, ViewClassAvailability::availability},
#include "core/resources/ImageViewClasses.def"
#undef VIEW_CLASS_FORMAT
};

// The ASTC enums: linear and sRGB ranges of the two- and three-dimensional
// block sizes.
constexpr GLenum kAstc2DLinear = 0x93B0;
constexpr GLenum kAstc2DSrgb = 0x93D0;
constexpr GLenum kAstc3DLinear = 0x93C0;
constexpr GLenum kAstc3DSrgb = 0x93E0;

const ViewClassFormat* findViewClassFormat(GLenum internalFormat) {
  for (const ViewClassFormat& row : kViewClassFormats)
    if (row.internalFormat == internalFormat)
      return &row;
  return nullptr;
}

bool enabled(const GlContext* ctx, ExtensionIndex index) { return ctx->info.extensions.enabled[index] != 0; }

bool inRange(GLenum format, GLenum first, uint32_t count) { return format >= first && format < first + count; }

/// The ASTC class of a format, with whether it is three-dimensional; 0 for
/// other formats.
uint32_t astcViewClass(GLenum format, bool& threeDimensional) {
  threeDimensional = false;
  if (inRange(format, kAstc2DLinear, kAstc2DBlockSizes))
    return kViewClassAstcFirst + (format - kAstc2DLinear);
  if (inRange(format, kAstc2DSrgb, kAstc2DBlockSizes))
    return kViewClassAstcFirst + (format - kAstc2DSrgb);
  threeDimensional = true;
  if (inRange(format, kAstc3DLinear, kAstc3DBlockSizes))
    return kViewClassAstcFirst + kAstc2DBlockSizes + (format - kAstc3DLinear);
  if (inRange(format, kAstc3DSrgb, kAstc3DBlockSizes))
    return kViewClassAstcFirst + kAstc2DBlockSizes + (format - kAstc3DSrgb);
  return 0;
}

// Compressed classes an uncompressed operand of 128 or 64 bits per texel
// copies with.
constexpr uint32_t k128BitBlockClasses[] = {
    GL_VIEW_CLASS_S3TC_DXT3_RGBA, GL_VIEW_CLASS_S3TC_DXT5_RGBA, GL_VIEW_CLASS_RGTC2_RG, GL_VIEW_CLASS_BPTC_UNORM,
    GL_VIEW_CLASS_BPTC_FLOAT,     kViewClassEacRg11,            kViewClassEtc2Rgba8,
};
constexpr uint32_t k64BitBlockClasses[] = {
    GL_VIEW_CLASS_S3TC_DXT1_RGB, GL_VIEW_CLASS_S3TC_DXT1_RGBA, GL_VIEW_CLASS_RGTC1_RED,
    kViewClassEacR11,            kViewClassEtc2Rgb8,           kViewClassEtc2PunchThrough,
};

template <size_t N>
bool listed(const uint32_t (&table)[N], uint32_t value) {
  for (uint32_t entry : table)
    if (entry == value)
      return true;
  return false;
}

bool isAstcClass(uint32_t viewClass) {
  return viewClass >= kViewClassAstcFirst && viewClass < kViewClassAstcFirst + kAstc2DBlockSizes + kAstc3DBlockSizes;
}

bool isCompressedTexture(const CopyImageOperand& operand) {
  return operand.texture && operand.texture->format && isCompressedPixelFormat(*operand.texture->format);
}

constexpr uint32_t kMaskLevels = 32;

/// The level's size in the target's terms.
struct LevelExtent {
  int64_t width, height, depth, border;
};

LevelExtent levelExtent(uint32_t index, const TextureImage& image) {
  LevelExtent extent{image.width, image.height, 1, image.border};
  if (index == TextureTarget1D || index == TextureTarget1DArray)
    extent.height = 1;
  if (isArrayTargetIndex(index) || index == TextureTarget3D)
    extent.depth = image.depth;
  return extent;
}

GLenum resolveTextureOperand(GlContext* ctx, uint32_t name, uint32_t targetIndex, const CopyImageRegion& region,
                             CopyImageOperand& out) {
  auto* texture = name ? static_cast<TextureObject*>(findObject(ctx->textureTable, name)) : nullptr;
  if (!texture)
    return GL_INVALID_VALUE;
  out.texture = texture;
  if (texture->targetIndex != targetIndex)
    return GL_INVALID_ENUM;
  const bool cube = targetIndex == TextureTargetCubeMap;
  if (cube && (region.z < 0 || region.z > 5 || int64_t(region.z) + region.depth > 6))
    return GL_INVALID_VALUE;
  out.face = cube ? uint32_t(region.z) : 0;
  uint32_t mask = 0;
  if (!checkTextureCompleteness(ctx, texture, texture->sampler, mask))
    return GL_INVALID_OPERATION;
  const uint32_t level = uint32_t(region.level);
  const TextureFace& face = texture->faces[out.face];
  if (level >= kMaskLevels || level >= ctx->info.limits.textureLevelCount ||
      !(((face.allocatedLevelMask | face.stagedLevelMask) >> level) & 1u))
    return GL_INVALID_VALUE;
  const TextureImage& image = *textureImage(texture, out.face, level);
  const LevelExtent extent = levelExtent(targetIndex, image);
  // In 64 bits: no application value lets x + width wrap past the check.
  if (region.x < 0 || region.y < 0 || region.z < 0 || region.depth < 1 ||
      region.x + region.width > extent.width + 2 * extent.border ||
      region.y + region.height > extent.height + 2 * extent.border ||
      (!cube && region.z + region.depth > extent.depth))
    return GL_INVALID_VALUE;
  out.touchesBorder = extent.border != 0 &&
                      (region.y + region.height == extent.height + 2 * extent.border || region.y == -1 ||
                       region.x + region.width == extent.width + 2 * extent.border || region.x == -1);
  out.viewClass = viewClassOfFormatExtended(ctx, texture->internalFormat);
  out.samples = image.samples;
  return 0;
}

GLenum resolveRenderbufferOperand(GlContext* ctx, uint32_t name, const CopyImageRegion& region,
                                  CopyImageOperand& out) {
  auto* renderbuffer = name ? static_cast<Renderbuffer*>(findObject(ctx->renderbufferTable, name)) : nullptr;
  if (!renderbuffer)
    return GL_INVALID_VALUE;
  out.renderbuffer = renderbuffer;
  const RenderSurface* surface = renderbuffer->mainSurface;
  const SurfaceStorage* storage = surface ? surface->storage : nullptr;
  // A colour image is held by its tracking instead of a storage.
  const SurfRes* tracking = surface && !storage ? surface->auxSurfRes : nullptr;
  const bool held = storage || tracking;
  const int64_t width = held ? surface->width : 0;
  const int64_t height = held ? surface->height : 0;
  if (region.x < 0 || region.y < 0 || region.x + region.width > width || region.y + region.height > height ||
      region.z != 0 || region.level != 0)
    return GL_INVALID_VALUE;
  const uint32_t internalFormat = storage    ? storage->internalFormat
                                  : tracking ? surface->internalFormat
                                             : renderbuffer->packedInternalFormat;
  out.viewClass = viewClassOfFormatExtended(ctx, internalFormat);
  out.samples = storage ? int32_t(storage->samples) : tracking ? int32_t(tracking->samples) : 1;
  return 0;
}

/// The compressed block of a texture operand, 1 x 1 otherwise.
struct Block {
  int64_t width, height;
};

Block blockOf(const CopyImageOperand& operand) {
  if (!isCompressedTexture(operand))
    return {1, 1};
  return {operand.texture->format->blockWidth, operand.texture->format->blockHeight};
}

/// Runs a texture-renderbuffer copy once, or for a depth-stencil texture
/// once per plane with the texture sampling that plane; the texture's
/// plane selection is restored afterwards.
template <typename Copy>
void perDepthStencilPlane(TextureObject* texture, bool border, Copy copy) {
  const PixelFormatDescriptor* format = texture->format;
  if (!format || !format->depthBits || !format->stencilBits) {
    copy(false, border);
    return;
  }
  const uint8_t saved = texture->depthStencilPlane;
  texture->depthStencilPlane = 0;
  copy(false, false);
  texture->depthStencilPlane = 1;
  copy(true, false);
  texture->depthStencilPlane = saved;
}

RenderSurface** levelSurfaces(TextureObject* texture, uint32_t face, uint32_t level) {
  return textureImage(texture, face, level)->renderSurfaces;
}

bool copyTextureLayers(GlContext* ctx, const CopyImageOperand& source, const CopyImageRegion& from,
                       const CopyImageOperand& destination, const CopyImageRegion& to) {
  TextureObject* src = source.texture;
  TextureObject* dst = destination.texture;
  const bool srcCube = src->targetIndex == TextureTargetCubeMap;
  const bool dstCube = dst->targetIndex == TextureTargetCubeMap;
  bool copied = true;
  for (int64_t i = 0; i < from.depth; ++i) {
    const uint32_t srcFace = srcCube ? uint32_t(from.z + i) : 0;
    const uint32_t srcLayer = srcCube ? 0 : uint32_t(from.z + i);
    const uint32_t dstFace = dstCube ? uint32_t(to.z + i) : 0;
    const uint32_t dstLayer = dstCube ? 0 : uint32_t(to.z + i);
    // The copy reads and writes the texels past the images' trackings:
    // the source's memory must hold what it reads as, the destination's
    // what is kept beside the copied region, and a later resolve must
    // not overwrite what is copied in.
    settleTrackedColourImage(ctx, *src, uint32_t(from.level), uint32_t(from.z + i));
    settleTrackedColourImage(ctx, *dst, uint32_t(to.level), uint32_t(to.z + i));
    const bool layerCopied =
        copyImageTextureLayer(ctx, src, srcFace, uint32_t(from.level), from.x, from.y, srcLayer, dst,
                              levelSurfaces(dst, dstFace, uint32_t(to.level)), dstFace, uint32_t(to.level), to.x, to.y,
                              dstLayer, int32_t(from.width), int32_t(from.height), source.touchesBorder);
    if (layerCopied) noteTrackedColourImageWritten(ctx, *dst, uint32_t(to.level), uint32_t(to.z + i));
    copied &= layerCopied;
  }
  return copied;
}

void copyRenderbuffers(GlContext* ctx, Renderbuffer* source, const CopyImageRegion& from, Renderbuffer* destination,
                       const CopyImageRegion& to) {
  const int32_t sourceRect[4] = {from.x, from.y, int32_t(from.x + from.width), int32_t(from.y + from.height)};
  const int32_t destinationRect[4] = {to.x, to.y, int32_t(to.x + from.width), int32_t(to.y + from.height)};
  RenderSurface* src = source->mainSurface;
  RenderSurface* dst = destination->mainSurface;
  if (source->packedFormat && source->stencilSurface) {
    copyImageDepthStencilRegion(ctx, sourceRect, destinationRect, GL_NEAREST, 0, src, dst, nullptr, nullptr, 0);
    copyImageDepthStencilRegion(ctx, sourceRect, destinationRect, GL_NEAREST, 0, nullptr, nullptr,
                                source->stencilSurface, destination->stencilSurface, 0);
    return;
  }
  const uint32_t base = src && src->storage ? src->storage->baseFormat : 0;
  if (base == GL_DEPTH_COMPONENT) {
    copyImageDepthStencilRegion(ctx, sourceRect, destinationRect, GL_NEAREST, 0, src, dst, nullptr, nullptr, 0);
  } else if (base == GL_STENCIL_INDEX) {
    copyImageDepthStencilRegion(ctx, sourceRect, destinationRect, GL_NEAREST, 0, nullptr, nullptr, src, dst, 0);
  } else {
    copyImageSurfaceRegion(ctx, src, from.x, from.y, dst, to.x, to.y, int32_t(from.width), int32_t(from.height));
  }
}

/// The copy of the operation table for the operand kinds.
bool copyImage(GlContext* ctx, const CopyImageOperand& source, const CopyImageRegion& from,
               const CopyImageOperand& destination, const CopyImageRegion& to) {
  resolveTextureFastClears(ctx, source.texture);
  resolveTextureFastClears(ctx, destination.texture);
  resolveTextureDepthClears(ctx, source.texture);
  resolveTextureDepthClears(ctx, destination.texture);
  // A depth renderbuffer's fast clear pending in its HiZ buffer is stored
  // into its image before the copy reads the image or writes part of it.
  for (Renderbuffer* renderbuffer : {source.renderbuffer, destination.renderbuffer})
    if (renderbuffer)
      resolvePendingDepthClear(ctx, renderbuffer->mainSurface);
  if (source.texture && destination.texture)
    return copyTextureLayers(ctx, source, from, destination, to);
  if (source.renderbuffer && destination.renderbuffer) {
    copyRenderbuffers(ctx, source.renderbuffer, from, destination.renderbuffer, to);
    return true;
  }
  const int32_t width = int32_t(from.width), height = int32_t(from.height);
  if (source.renderbuffer) {
    TextureObject* dst = destination.texture;
    const bool cube = dst->targetIndex == TextureTargetCubeMap;
    const uint32_t face = cube ? uint32_t(to.z) : 0, layer = cube ? 0 : uint32_t(to.z);
    settleTrackedColourImage(ctx, *dst, uint32_t(to.level), uint32_t(to.z));
    perDepthStencilPlane(dst, false, [&](bool stencil, bool) {
      RenderSurface* surface = stencil ? source.renderbuffer->stencilSurface : source.renderbuffer->mainSurface;
      copyImageRenderbufferToTexture(ctx, surface, from.x, from.y, dst, levelSurfaces(dst, face, uint32_t(to.level)),
                                     face, uint32_t(to.level), to.x, to.y, layer, width, height);
    });
    noteTrackedColourImageWritten(ctx, *dst, uint32_t(to.level), uint32_t(to.z));
    return true;
  }
  TextureObject* src = source.texture;
  const bool cube = src->targetIndex == TextureTargetCubeMap;
  const uint32_t face = cube ? uint32_t(from.z) : 0, layer = cube ? 0 : uint32_t(from.z);
  const int32_t formatId = src->format ? src->format->formatId : kNoPixelFormatId;
  settleTrackedColourImage(ctx, *src, uint32_t(from.level), uint32_t(from.z));
  perDepthStencilPlane(src, source.touchesBorder, [&](bool stencil, bool border) {
    RenderSurface* surface =
        stencil ? destination.renderbuffer->stencilSurface : destination.renderbuffer->mainSurface;
    copyImageTextureToRenderbuffer(ctx, src, levelSurfaces(src, face, uint32_t(from.level)), formatId, face,
                                   uint32_t(from.level), from.x, from.y, layer, surface, to.x, to.y, width, height,
                                   border);
  });
  return true;
}

int32_t checkedTarget(GlContext* ctx, GLenum target) {
  if (target == GL_RENDERBUFFER)
    return int32_t(GL_RENDERBUFFER);
  return validateTextureTarget(ctx, target, TexFuncCopyImageSubData, GL_INVALID_ENUM);
}

} // namespace

uint32_t viewClassOfInternalFormat(const GlContext* ctx, GLenum internalFormat) {
  const ViewClassFormat* row = findViewClassFormat(internalFormat);
  if (!row || row->availability == ViewClassAvailability::Private)
    return 0;
  if (row->availability == ViewClassAvailability::S3tc && !enabled(ctx, Ext_GL_EXT_texture_compression_s3tc))
    return 0;
  return row->viewClass;
}

uint32_t viewClassOfFormatExtended(const GlContext* ctx, GLenum internalFormat) {
  const ViewClassFormat* row = findViewClassFormat(internalFormat);
  if (row && row->availability == ViewClassAvailability::Private)
    return row->viewClass;
  bool threeDimensional = false;
  if (const uint32_t astc = astcViewClass(internalFormat, threeDimensional)) {
    const bool oes = enabled(ctx, Ext_GL_OES_texture_compression_astc);
    const bool any = oes || enabled(ctx, Ext_GL_KHR_texture_compression_astc_ldr) ||
                     enabled(ctx, Ext_GL_KHR_texture_compression_astc_hdr);
    return (threeDimensional ? oes : any) ? astc : 0;
  }
  return viewClassOfInternalFormat(ctx, internalFormat);
}

uint32_t viewClassOfAnyFormat(GLenum internalFormat) {
  if (const ViewClassFormat* row = findViewClassFormat(internalFormat))
    return row->viewClass;
  bool threeDimensional = false;
  return astcViewClass(internalFormat, threeDimensional);
}

GLenum resolveCopyImageOperand(GlContext* ctx, uint32_t name, uint32_t target, const CopyImageRegion& region,
                               CopyImageOperand& out) {
  out = CopyImageOperand{};
  if (target == GL_RENDERBUFFER)
    return resolveRenderbufferOperand(ctx, name, region, out);
  return resolveTextureOperand(ctx, name, target, region, out);
}

bool copyImageOperandsCompatible(const CopyImageOperand& source, const CopyImageOperand& destination) {
  const bool sourceCompressed = isCompressedTexture(source);
  if (sourceCompressed == isCompressedTexture(destination))
    return source.viewClass == destination.viewClass && source.samples == destination.samples;
  const uint32_t compressed = sourceCompressed ? source.viewClass : destination.viewClass;
  const uint32_t plain = sourceCompressed ? destination.viewClass : source.viewClass;
  if (plain == GL_VIEW_CLASS_128_BITS)
    return listed(k128BitBlockClasses, compressed) || isAstcClass(compressed);
  if (plain == GL_VIEW_CLASS_64_BITS)
    return listed(k64BitBlockClasses, compressed);
  return false;
}

void copyImageSubDataCore(GlContext* ctx, GLuint srcName, GLenum srcTarget, GLint srcLevel, GLint srcX,
                          GLint srcY, GLint srcZ, GLuint dstName, GLenum dstTarget, GLint dstLevel, GLint dstX,
                          GLint dstY, GLint dstZ, GLsizei srcWidth, GLsizei srcHeight, GLsizei srcDepth) {
  if (srcWidth < 0 || srcHeight < 0 || srcDepth < 0 || srcLevel < 0 || dstLevel < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const int32_t sourceTarget = checkedTarget(ctx, srcTarget);
  if (sourceTarget < 0)
    return;
  const int32_t destinationTarget = checkedTarget(ctx, dstTarget);
  if (destinationTarget < 0)
    return;
  const bool anyRenderbuffer = srcTarget == GL_RENDERBUFFER || dstTarget == GL_RENDERBUFFER;
  const bool anyTexture = srcTarget != GL_RENDERBUFFER || dstTarget != GL_RENDERBUFFER;
  // A copy on the GPU may build its blit shader, which takes the shader
  // mutex: it is taken before the names, in the order draws and a
  // context's destruction keep. Renderbuffer table first, so that neither
  // object leaves its table before the copy has been issued.
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock renderbuffers(anyRenderbuffer ? ctx->renderbufferTable : nullptr);
  NameTableLock textures(anyTexture ? ctx->textureTable : nullptr);

  const CopyImageRegion from{srcLevel, srcX, srcY, srcZ, srcWidth, srcHeight, srcDepth};
  CopyImageOperand source{};
  if (GLenum error = resolveCopyImageOperand(ctx, srcName, uint32_t(sourceTarget), from, source)) {
    recordGlError(ctx, error);
    return;
  }
  const Block sourceBlock = blockOf(source);
  if (from.width % sourceBlock.width || from.height % sourceBlock.height || from.x % sourceBlock.width ||
      from.y % sourceBlock.height) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Peek at the destination's block before it is resolved: the region it
  // is checked with is counted in its own texels.
  CopyImageOperand peek{};
  Block destinationBlock{1, 1};
  if (dstTarget != GL_RENDERBUFFER && dstName) {
    peek.texture = static_cast<TextureObject*>(findObject(ctx->textureTable, dstName));
    destinationBlock = blockOf(peek);
  }
  CopyImageRegion to{dstLevel, dstX, dstY, dstZ, from.width, from.height, from.depth};
  const bool sourceCompressed = isCompressedTexture(source);
  const bool destinationCompressed = isCompressedTexture(peek);
  if (sourceCompressed && !destinationCompressed) {
    to.width = from.width / sourceBlock.width;
    to.height = from.height / sourceBlock.height;
  } else if (!sourceCompressed && destinationCompressed) {
    to.width = from.width * destinationBlock.width;
    to.height = from.height * destinationBlock.height;
  }
  CopyImageOperand destination{};
  if (GLenum error = resolveCopyImageOperand(ctx, dstName, uint32_t(destinationTarget), to, destination)) {
    recordGlError(ctx, error);
    return;
  }
  if (to.x % destinationBlock.width || to.y % destinationBlock.height) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!copyImageOperandsCompatible(source, destination)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!copyImage(ctx, source, from, destination, to))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void APIENTRY glCopyImageSubData(GLuint srcName, GLenum srcTarget, GLint srcLevel, GLint srcX, GLint srcY,
                                 GLint srcZ, GLuint dstName, GLenum dstTarget, GLint dstLevel, GLint dstX,
                                 GLint dstY, GLint dstZ, GLsizei srcWidth, GLsizei srcHeight, GLsizei srcDepth) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  copyImageSubDataCore(ctx, srcName, srcTarget, srcLevel, srcX, srcY, srcZ, dstName, dstTarget, dstLevel, dstX,
                       dstY, dstZ, srcWidth, srcHeight, srcDepth);
}

} // namespace qa
