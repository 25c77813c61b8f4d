// generateMipmaps: a face whose marked levels all lie in the texture's GPU
// resource has them drawn on the GPU, each from the one before (a block-
// compressed one through a float scratch chain the CPU encodes back). Otherwise
// the levels below the face's base level are defined from the base, the
// chain is computed from the base on the CPU in a linear staging copy, and
// only the levels marked for generation are written back, so every other
// level keeps its contents bit for bit.

#include "core/pixel/MipmapBackEnd.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/pixel/CompressedMipmapBlits.h"
#include "core/pixel/MipLevelLoop.h"
#include "core/pixel/PlainConversionScope.h"
#include "core/pixel/RowCopy.h"
#include "core/pixel/TexImageLoad.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/MipmapBlits.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureTargets.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace qa {
namespace {

/// Level masks are 32 bits wide.
constexpr int32_t kLevelMaskBits = 32;

constexpr const char* kStagingFailure =
    "GL_OUT_OF_MEMORY - Client memory allocation error when generating uncompressed texture";

bool texelSizeAccepted(uint32_t bytes) {
  switch (bytes) {
  case 1: case 2: case 3: case 4: case 6: case 8: case 12: case 16:
    return true;
  default:
    return false;
  }
}

MipLevelKind levelKindFor(uint32_t targetIndex, const TextureImage& base) {
  if (targetIndex == TextureTarget2DArray || targetIndex == TextureTargetCubeMapArray)
    return kMipKind2DArray;
  if (targetIndex == TextureTarget1DArray)
    return kMipKind1DArray;
  return base.depth != 1 ? kMipKind3D : base.height != 1 ? kMipKind2D : kMipKind1D;
}

int32_t floorLog2Of(int32_t value) {
  int32_t log = 0;
  while (value > 1) {
    value >>= 1;
    ++log;
  }
  return log;
}

bool sameShape(const TextureImage& image, const TextureImage& base, int32_t width, int32_t height, int32_t depth) {
  return image.activeLayout && image.format == base.format && image.internalFormat == base.internalFormat &&
         image.width == width && image.height == height && image.depth == depth;
}

/// A compressed level's size in blocks: \p size texels in blocks of
/// \p block, rounded up; the size itself for an uncompressed format.
int32_t blocksAcross(int32_t size, uint8_t block) { return block > 1 ? (size + block - 1) / block : size; }

struct FreeDeleter {
  void operator()(uint8_t* block) const { std::free(block); }
};
using StagingBlock = std::unique_ptr<uint8_t, FreeDeleter>;

/// Copies slices x rows of \p image into or out of \p view, through the
/// level's CPU mapping in whatever tiling it has. False when the level
/// cannot be mapped.
bool moveLevelTexels(GlContext* ctx, TextureObject* texture, const TextureImage& image, const MipLevelView& view,
                     int32_t width, int32_t height, int32_t slices, uint32_t texelBytes, bool toLevel) {
  pixel::LevelMapping mapping(ctx, texture, image, toLevel);
  if (!mapping.mapped())
    return false;
  const int64_t rowBytes = int64_t(width) * texelBytes;
  for (int32_t z = 0; z < slices; ++z) {
    pixel::LevelRegion region{};
    if (!mapping.region(uint32_t(z), 0, 0, width, height, region))
      return false;
    for (int32_t y = 0; y < height; ++y)
      copySurfaceSpan(region.base, region.pitch, region.tiling, region.firstRow + y, region.byteX, rowBytes,
                      view.data + z * view.slicePitch + y * view.rowPitch, toLevel);
  }
  return true;
}

/// Levels base + 1 to base + count - 1 of the face, defined from the base
/// and given storage. False, with GL_OUT_OF_MEMORY, when a level's storage
/// cannot be had.
bool defineFaceLevels(GlContext* ctx, TextureObject* texture, uint32_t face, int32_t baseLevel,
                      const TextureImage& base, const MipChainShape& shape, uint32_t count) {
  for (uint32_t k = 1; k < count; ++k) {
    const uint32_t level = uint32_t(baseLevel) + k;
    TextureImage& image = *textureImage(texture, face, level);
    int32_t width = 0, height = 0, depth = 0;
    mipLevelSize(shape, k, width, height, depth);
    if (sameShape(image, base, width, height, depth))
      continue;
    if (image.activeLayout)
      releaseTextureLevel(ctx, texture, face, level);
    defineMipLevel(image, base, height, width, depth, blocksAcross(height, base.format->blockHeight),
                   blocksAcross(width, base.format->blockWidth), base.levelsFromHere - int32_t(k));
    image.level = int32_t(level);
    texture->faces[face].verifiedLevelMask &= ~(1u << level);
    if (!ensureTextureLevelStorage(ctx, texture, face, level)) {
      resetTextureImageToEmpty(image);
      texture->faces[face].allocatedLevelMask &= ~(1u << level);
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return false;
    }
  }
  if (++texture->changeCount == 0)
    texture->changeCount = 1;
  texture->invalidateState(ctx, kInvalidateCompleteness | kInvalidateHardwareState);
  return true;
}

/// How a face's chain meets its levels. Uncompressed levels are copied
/// into and out of the chain as they are stored; a block-compressed base
/// is decoded into the chain's layout and the generated levels encoded
/// back through the block codecs.
struct ChainRoute {
  const MipTexelFunctions* functions;
  uint32_t texelBytes;
  /// The client layout the codecs read and write the chain in; -1 for
  /// levels copied as stored.
  int16_t clientLayout;
  /// 1 for an sRGB format. The chain holds its encoded values as they
  /// are: decoded without a transfer function, and described as sRGB
  /// when encoded so the encoder applies none either.
  uint8_t colourSpace;
};

/// The uncompressed layout a block-compressed chain is generated in.
struct CompressedChainLayout {
  uint32_t surfaceFormat;
  int16_t clientLayout;
  uint32_t texelBytes;
};

constexpr CompressedChainLayout kRgba8Chain{322, 73, 4};
constexpr CompressedChainLayout kSrgba8Chain{335, 73, 4};
constexpr CompressedChainLayout kFloatRgbaChain{343, 79, 16};

/// By FormatId - 400: the S3TC and FXT1 layouts in 8-bit RGBA (their sRGB
/// forms in 8-bit sRGB RGBA, averaged in linear light), RGTC and BPTC in
/// 32-bit float RGBA.
constexpr const CompressedChainLayout* kCompressedChainLayouts[] = {
    &kRgba8Chain,     &kSrgba8Chain,    &kRgba8Chain,     &kRgba8Chain,     &kRgba8Chain,
    &kRgba8Chain,     &kSrgba8Chain,    &kSrgba8Chain,    &kSrgba8Chain,    &kRgba8Chain,
    &kRgba8Chain,     &kFloatRgbaChain, &kFloatRgbaChain, &kFloatRgbaChain, &kFloatRgbaChain,
    &kFloatRgbaChain, &kFloatRgbaChain, &kFloatRgbaChain, &kFloatRgbaChain,
};
constexpr int32_t kFirstChainedBlockFormat = 400;
constexpr int32_t kChainedBlockFormats = int32_t(sizeof kCompressedChainLayouts / sizeof kCompressedChainLayouts[0]);

/// Internal formats whose decoded chains are averaged byte by byte.
bool averagesDecodedBytes(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
  case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
  case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
  case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
  case kGlCompressedRgbFxt1:
  case kGlCompressedRgbaFxt1:
    return true;
  default:
    return false;
  }
}

/// The route of a base level of FormatId \p id; false for a layout
/// without a CPU filter (depth, stencil, the compressed layouts without a
/// codec), which stays ungenerated.
bool chooseChainRoute(const TextureImage& base, int32_t id, const FormatInfo& info, ChainRoute& route) {
  if (!isCompressedPixelFormat(*base.format)) {
    route = {cpuMipTexelFunctions(uint32_t(id)), info.bytesPerPixel, -1, 0};
    return route.functions != nullptr;
  }
  if (id < kFirstChainedBlockFormat || id >= kFirstChainedBlockFormat + kChainedBlockFormats ||
      !pixel::isCpuBlockCodecFormat(id))
    return false;
  const CompressedChainLayout& layout = *kCompressedChainLayouts[id - kFirstChainedBlockFormat];
  const PixelFormatDescriptor& format = *base.format;
  route.functions = averagesDecodedBytes(GLenum(base.internalFormat)) ? &byteMeanTexelFunctions()
                                                                       : cpuMipTexelFunctions(layout.surfaceFormat);
  route.texelBytes = layout.texelBytes;
  route.clientLayout = layout.clientLayout;
  route.colourSpace = format.surfaceFormat != format.linearSurfaceFormat ? 1 : 0;
  return route.functions != nullptr;
}

/// Decodes slices of a compressed level into \p view, or encodes \p view
/// into them, through the block codecs. False when the level cannot be
/// mapped or a slice cannot be converted.
bool codeLevelBlocks(GlContext* ctx, TextureObject* texture, const TextureImage& image, const MipLevelView& view,
                     int32_t width, int32_t height, int32_t slices, const ChainRoute& route, bool toLevel) {
  pixel::LevelMapping mapping(ctx, texture, image, toLevel);
  if (!mapping.mapped())
    return false;
  for (int32_t z = 0; z < slices; ++z) {
    pixel::LevelRegion blocks{};
    if (!mapping.blockRegion(uint32_t(z), 0, 0, width, height, blocks))
      return false;
    const pixel::PixelConvImage chain{route.clientLayout,        width,
                                      height,                    int32_t(view.rowPitch),
                                      int32_t(route.texelBytes), toLevel ? route.colourSpace : uint8_t(0),
                                      view.data + z * view.slicePitch};
    if (!(toLevel ? pixel::encodeLevelBlocks(ctx, chain, blocks) : pixel::decodeLevelBlocks(ctx, blocks, chain)))
      return false;
  }
  return true;
}

/// Moves one level between its storage and its place in the chain.
bool moveChainLevel(GlContext* ctx, TextureObject* texture, const TextureImage& image, const MipLevelView& view,
                    int32_t width, int32_t height, int32_t slices, const ChainRoute& route, bool toLevel) {
  if (route.clientLayout < 0)
    return moveLevelTexels(ctx, texture, image, view, width, height, slices, route.texelBytes, toLevel);
  return codeLevelBlocks(ctx, texture, image, view, width, height, slices, route, toLevel);
}

/// The chain's levels laid out one after another in one staging block,
/// each linear.
struct ChainStaging {
  StagingBlock block;
  MipLevelView views[kLevelMaskBits]{};
};

/// False, with GL_OUT_OF_MEMORY, when the block cannot be had.
bool stageChain(GlContext* ctx, const MipChainShape& shape, uint32_t count, ChainStaging& staging) {
  uint64_t total = 0;
  for (uint32_t k = 0; k < count; ++k) {
    int32_t width = 0, height = 0, depth = 0;
    mipLevelSize(shape, k, width, height, depth);
    staging.views[k].rowPitch = int64_t(width) * shape.texelBytes;
    staging.views[k].slicePitch = staging.views[k].rowPitch * height;
    total += uint64_t(staging.views[k].slicePitch) * uint64_t(depth);
  }
  staging.block.reset(total <= std::numeric_limits<size_t>::max() ? static_cast<uint8_t*>(std::malloc(size_t(total)))
                                                                  : nullptr);
  if (!staging.block) {
    recordGlErrorWithMessage(ctx, GL_OUT_OF_MEMORY, "%s", kStagingFailure);
    return false;
  }
  uint64_t offset = 0;
  for (uint32_t k = 0; k < count; ++k) {
    staging.views[k].data = staging.block.get() + offset;
    int32_t width = 0, height = 0, depth = 0;
    mipLevelSize(shape, k, width, height, depth);
    offset += uint64_t(staging.views[k].slicePitch) * uint64_t(depth);
  }
  return true;
}

/// The whole of a level, as a CPU write or read of the chain covers it.
CpuWrittenRegion wholeChainLevelOf(const TextureImage& image) {
  return {0, 0, 0, image.width, image.height, std::max(image.depth, 1)};
}

enum class FaceRun { Generated, Stop };

FaceRun generateFace(GlContext* ctx, TextureObject* texture, uint32_t face, int32_t baseLevel) {
  TextureFace& record = texture->faces[face];
  TextureImage* base = textureImage(texture, face, uint32_t(baseLevel));
  if (!base || !base->format)
    return FaceRun::Stop;
  const int32_t id = pixel::levelFormatId(*base);
  const FormatInfo* info = id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
  if (!info || !texelSizeAccepted(info->bytesPerPixel))
    return FaceRun::Stop;
  // The depth and stencil layouts and the blocks without a codec have no
  // CPU filter here: they stay as they are, still pending.
  ChainRoute route{};
  if (!chooseChainRoute(*base, id, *info, route))
    return FaceRun::Stop;

  const int32_t levels = std::min({base->levelsFromHere, texture->maxLevel - baseLevel + 1,
                                   int32_t(ctx->info.limits.textureLevelCount) - baseLevel, int32_t(kLevelMaskBits)});
  // A chain of one level has nothing below its base: the run is done.
  if (levels <= 1) {
    record.mipmapRegenerate = 0;
    return FaceRun::Generated;
  }
  const uint32_t count = uint32_t(levels);
  const MipChainShape shape{levelKindFor(texture->targetIndex, *base), base->width, base->height, base->depth,
                            route.texelBytes};
  if (!defineFaceLevels(ctx, texture, face, baseLevel, *base, shape, count))
    return FaceRun::Stop;
  ChainStaging staging;
  if (!stageChain(ctx, shape, count, staging))
    return FaceRun::Stop;

  const PlainConversionScope plain(ctx);
  // A level that cannot be mapped generates nothing, without an error.
  int32_t width = 0, height = 0, depth = 0;
  mipLevelSize(shape, 0, width, height, depth);
  // The tracking of a tracked texture's images hears of the CPU's reads
  // and writes as of every other CPU access: a clear it recorded in the
  // base is drawn before the read, one recorded in a level written whole
  // is dropped, so that it never comes back over the filtered texels.
  settleImagesBeforeCpuRead(ctx, *texture, face, *base, wholeChainLevelOf(*base));
  if (!moveChainLevel(ctx, texture, *base, staging.views[0], width, height, depth, route, false))
    return FaceRun::Generated;
  generateMipLevelsCpu(ctx, shape, staging.views, count, *route.functions);
  for (uint32_t k = 1; k < count; ++k) {
    const uint32_t level = uint32_t(baseLevel) + k;
    if (!(record.mipmapRegenerate & (1u << level)))
      continue;
    mipLevelSize(shape, k, width, height, depth);
    TextureImage& image = *textureImage(texture, face, level);
    settleImagesBeforeCpuWrite(ctx, *texture, face, image, wholeChainLevelOf(image));
    if (moveChainLevel(ctx, texture, image, staging.views[k], width, height, depth, route, true))
      noteImagesCpuWritten(ctx, *texture, face, image, wholeChainLevelOf(image));
  }
  record.mipmapRegenerate = 0;
  return FaceRun::Generated;
}

/// The number of levels from \p baseLevel on that \p marks asks for: the
/// base level and the run of marked levels right above it.
int32_t markedLevelCount(uint32_t marks, int32_t baseLevel) {
  int32_t count = 1;
  while (baseLevel + count < kLevelMaskBits && (marks >> (baseLevel + count) & 1u))
    ++count;
  return count;
}

/// Levels baseLevel to baseLevel + count - 1 lie in the texture's GPU
/// resource, none in a block of its own, so the GPU can draw them from one
/// another.
bool markedLevelsOnGpu(const TextureFace& face, int32_t baseLevel, int32_t count) {
  const uint32_t levels = uint32_t(((uint64_t(1) << count) - 1) << baseLevel);
  return (face.allocatedLevelMask & levels) == levels && (face.stagedLevelMask & levels) == 0;
}

/// Draws the face's marked levels on the GPU when they can be drawn there
/// (a 3D texture's slice by slice).
bool generatedOnGpu(GlContext* ctx, TextureObject* texture, uint32_t face, int32_t baseLevel) {
  TextureFace& record = texture->faces[face];
  if (baseLevel < 0 || baseLevel >= kLevelMaskBits - 1)
    return false;
  const int32_t count = markedLevelCount(record.mipmapRegenerate, baseLevel);
  if (count < 2 || !markedLevelsOnGpu(record, baseLevel, count))
    return false;
  const TextureImage* base = textureImage(texture, face, uint32_t(baseLevel));
  const bool compressed = base && base->format && isCompressedPixelFormat(*base->format);
  const bool volume = texture->targetIndex == TextureTarget3D;
  const bool drawn =
      volume ? (compressed ? generateCompressed3DMipmapsByBlit(ctx, texture, uint32_t(baseLevel), count)
                           : generate3DMipmapsByBlit(ctx, texture, uint32_t(baseLevel), count))
             : (compressed ? generateCompressedMipmapsByBlit(ctx, texture, face, uint32_t(baseLevel), count)
                           : generateMipmapsByBlit(ctx, texture, face, uint32_t(baseLevel), count));
  if (!drawn)
    return false;
  record.mipmapRegenerate = 0;
  return true;
}

/// The levels of a depth-only run the GPU draws have no CPU filter to
/// fall back on. A chain defined image by image keeps its levels in
/// system copies; the run's levels are defined and moved into the
/// texture's GPU surface (laid out for the whole chain, allocated when the
/// texture has none), where the draw takes each from the one before. False
/// for other formats, and when the surface cannot be had.
bool placeDepthRunInSurface(GlContext* ctx, TextureObject* texture, uint32_t face, int32_t baseLevel) {
  if (baseLevel < 0 || baseLevel >= kLevelMaskBits - 1)
    return false;
  TextureImage* base = textureImage(texture, face, uint32_t(baseLevel));
  if (!base || !base->format || base->format->depthBits == 0 || base->format->stencilBits != 0 ||
      isCompressedPixelFormat(*base->format))
    return false;
  const int32_t id = pixel::levelFormatId(*base);
  const FormatInfo* info = id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
  const int32_t levels = std::min({base->levelsFromHere, texture->maxLevel - baseLevel + 1,
                                   int32_t(ctx->info.limits.textureLevelCount) - baseLevel, int32_t(kLevelMaskBits)});
  if (!info || levels <= 1)
    return false;
  const uint32_t count = uint32_t(levels);
  const MipChainShape shape{levelKindFor(texture->targetIndex, *base), base->width, base->height, base->depth,
                            info->bytesPerPixel};
  if (!defineFaceLevels(ctx, texture, face, baseLevel, *base, shape, count))
    return false;
  const uint32_t run = uint32_t(((uint64_t(1) << count) - 1) << baseLevel);
  return validateLevelStorage(ctx, texture, run);
}

} // namespace

void defineMipLevel(TextureImage& image, const TextureImage& templateImage, int32_t height, int32_t width,
                    int32_t depth, int32_t heightBlocks, int32_t widthBlocks, int32_t chainLength) {
  image.height = height;
  image.width = width;
  image.depth = depth;
  image.heightBlocks = heightBlocks;
  image.widthBlocks = widthBlocks;
  image.depthBlocks = depth;
  image.log2Height = floorLog2Of(height);
  image.log2Width = floorLog2Of(width);
  image.log2Depth = floorLog2Of(depth);
  image.format = templateImage.format;
  image.stencilFormat = templateImage.stencilFormat;
  image.internalFormat = templateImage.internalFormat;
  image.unsizedType = templateImage.unsizedType;
  image.formatMark = templateImage.formatMark;
  image.border = templateImage.border;
  image.samples = templateImage.samples;
  image.levelsFromHere = chainLength;
}

void generateMipmaps(GlContext* ctx, TextureObject* texture, int32_t baseLevel) {
  resolveTextureFastClears(ctx, texture);
  resolveTextureDepthClears(ctx, texture);
  for (uint32_t face = 0; face < texture->faceCount; ++face) {
    if (!texture->faces[face].mipmapRegenerate || generatedOnGpu(ctx, texture, face, baseLevel))
      continue;
    if (placeDepthRunInSurface(ctx, texture, face, baseLevel) && generatedOnGpu(ctx, texture, face, baseLevel))
      continue;
    if (generateFace(ctx, texture, face, baseLevel) == FaceRun::Stop)
      return;
  }
}

} // namespace qa
