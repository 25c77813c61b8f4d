#include "core/pixel/CompressedMipmapBlits.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/glsl/SamplerBinding.h"
#include "core/pixel/PixelConvImage.h"
#include "core/pixel/PlainConversionScope.h"
#include "core/pixel/TemporarySurfaces.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/GpuResource.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/MipmapBlits.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureLevelViews.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/blit/BlitRegion.h"
#include "memory/ResourceInfoAccessors.h"
#include "memory/SubresourceOffsets.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qa {
namespace {

/// The scratch chain's texels: 32-bit float RGBA, hardware format 0,
/// read back as FormatId 79, 16 bytes a texel.
constexpr uint32_t kScratchSurfaceFormat = 0;
constexpr int16_t kScratchReadFormat = 79;
constexpr int32_t kScratchTexelBytes = 16;

/// The bilinear copy of a 2D source into a 2D target, and the one that
/// samples a 3D source.
constexpr uint32_t kLinearCopy2D = 5;
constexpr uint32_t kLinearCopy3D = 11;

/// The face number of a resource that is no cube map.
constexpr uint32_t kScratchNoCubeFace = 7;

bool drawsCompressedLevelsAsImages(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTargetCubeMap:
  case TextureTarget2DArray:
    return true;
  default:
    return false;
  }
}

GpuContextState* scratchGpuStateOf(GlContext* ctx) {
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The scratch chain of one call, released with it whatever happens.
class ScratchChain {
public:
  explicit ScratchChain(GlContext* ctx) : ctx_(ctx) {}
  ~ScratchChain() {
    unmap();
    destroyTempSurface(nullptr, ctx_, resource_);
  }
  ScratchChain(const ScratchChain&) = delete;
  ScratchChain& operator=(const ScratchChain&) = delete;

  /// \p levels levels from \p width x \p height (x \p depth for a
  /// \p volume); false with GL_OUT_OF_MEMORY recorded when they cannot be
  /// had.
  bool allocate(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, bool volume) {
    auto* resource = new (std::nothrow) resources::ImageResource;
    if (!resource) {
      recordGlError(ctx_, GL_OUT_OF_MEMORY);
      return false;
    }
    const PixelFormatDescriptor* format = pixelFormat(PixelFormatRow::Rgba32f);
    if (!(volume ? allocateVolumeSurfaceResource(*resource, ctx_, width, height, depth, levels, format)
                 : allocateSurfaceResourceLevels(*resource, ctx_, width, height, levels, format))) {
      delete resource;
      return false;
    }
    resource_ = resource;
    return true;
  }
  GpuResource* resource() const { return resource_; }
  KernelBuffer* buffer() const { return resource_ ? resource_->kernelBuffer : nullptr; }

  /// Maps the chain for reading; the batch that draws into it is submitted
  /// first.
  bool map() {
    base_ = static_cast<uint8_t*>(resources::lockResource(*resource_, scratchGpuStateOf(ctx_), MapRead, nullptr));
    return base_ != nullptr;
  }
  void unmap() {
    if (base_)
      resources::unlockResource(*resource_);
    base_ = nullptr;
  }
  /// The read-back description of slice \p slice of scratch level
  /// \p level, \p width x \p height texels; false when the layout has no
  /// such level.
  bool levelImage(uint32_t level, uint32_t slice, int32_t width, int32_t height, pixel::PixelConvImage& out) const {
    HvqResourceInfo* info = resource_->kernelBuffer->resourceInfo;
    HvqOffsetRequest request{};
    request.requestFlags = HvqWantLockOffset;
    request.lod = level;
    request.depthSlice = slice;
    request.cubeFace = kScratchNoCubeFace;
    if (!base_ || !info || getSubresourceOffset(*info, request) != 0)
      return false;
    out = pixel::PixelConvImage{kScratchReadFormat, width,  height, int32_t(getPitch(*info)), kScratchTexelBytes,
                                0,                  base_ + request.lockOffset};
    return true;
  }

private:
  GlContext* ctx_;
  GpuResource* resource_ = nullptr;
  uint8_t* base_ = nullptr;
};

/// The whole of a \p fromWidth x \p fromHeight level drawn over a
/// \p toWidth x \p toHeight one.
bool wholeLevelRectangle(int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight,
                         BlitTransform& vertices) {
  const BlitRegionEdges edges{0, 0, fromWidth, fromHeight, 0, 0, toWidth, toHeight};
  return clipBlitRegion(edges, uint32_t(fromWidth), uint32_t(fromHeight), vertices);
}

/// One level (or, with \p shader kLinearCopy3D, one slice sampled at
/// depth \p srcZ) drawn into the chain.
bool drawScratchLevel(GlContext* ctx, KernelBuffer* sourceBuffer, const BlitSurfaceDesc& source,
                      const ScratchChain& chain, const BlitSurfaceDesc& target, const TextureImage& from,
                      const TextureImage& to, uint32_t shader, float srcZ) {
  BlitTransform vertices{};
  if (!wholeLevelRectangle(from.width, from.height, to.width, to.height, vertices))
    return false;
  for (BlitVertex& vertex : vertices.vertices)
    vertex.srcZ = srcZ;
  return executeInternalBlitSimple(ctx, nullptr, sourceBuffer, nullptr, &source, chain.buffer(), nullptr, &target,
                                   nullptr, nullptr, vertices, false, false, false, false, GL_LINEAR, nullptr, shader,
                                   nullptr, 0, false, false, nullptr);
}

/// The chain's level \p level - 1, which texture level \p level was
/// drawn into, as the source of the next level's draws.
BlitSurfaceDesc chainLevelSource(const BlitSurfaceDesc& scratch, uint32_t level) {
  BlitSurfaceDesc source = scratch;
  source.set(SurfaceField::MinLod, (level - 1) & 0xF);
  source.set(SurfaceField::MipCountOrLod, 0);
  return source;
}

/// Draws levels base + 1 on of layer \p layer into the chain: the first
/// from the texture's base level, each later one from the chain level
/// drawn before it.
bool drawLayerLevels(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t layer, uint32_t baseLevel,
                     uint32_t end, const UntrackedStorage& storage, const ScratchChain& chain,
                     const BlitSurfaceDesc& scratch) {
  using F = SurfaceField;
  TextureImage** levels = texture->faces[face].levels;
  // The base level is sampled in the format the texture's own state
  // gives it, so an sRGB one is read in linear light.
  BlitSurfaceDesc sampled;
  std::memcpy(sampled.dwords, texture->hardwareState.binding.primaryState, sizeof sampled.dwords);
  BlitSurfaceDesc source = textureLevelView(*texture, storage, baseLevel, sampled.format(), true);
  source.set(F::SurfaceType, kSurfaceType2D);
  const uint32_t element = texture->targetIndex == TextureTargetCubeMap ? face : layer;
  source.set(F::MinArrayElement, element & 0x7FF);
  source.set(F::SurfaceArray, element != 0 ? 1 : 0);
  KernelBuffer* sourceBuffer = storage.buffer;
  for (uint32_t level = baseLevel + 1; level < end; ++level) {
    BlitSurfaceDesc target = scratch;
    target.set(F::MipCountOrLod, (level - 1) & 0xF);
    if (!drawScratchLevel(ctx, sourceBuffer, source, chain, target, *levels[level - 1], *levels[level],
                          kLinearCopy2D, 0.0f))
      return false;
    // From here on the chain is the source: level L reads chain level L - 2.
    source = chainLevelSource(scratch, level);
    sourceBuffer = chain.buffer();
  }
  return true;
}

/// Encodes every drawn level from the mapped chain into the texture's
/// blocks: of layer \p layer, or with \p volume every slice of a level
/// from the same slice of the chain.
bool encodeDrawnLevels(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t layer, uint32_t baseLevel,
                       uint32_t end, const ScratchChain& chain, bool volume) {
  const PlainConversionScope plain(ctx);
  for (uint32_t level = baseLevel + 1; level < end; ++level) {
    const TextureImage& image = *texture->faces[face].levels[level];
    pixel::LevelMapping mapping(ctx, texture, image, true);
    if (!mapping.mapped())
      return false;
    const uint32_t slices = volume ? uint32_t(std::max(1, image.depth)) : 1u;
    for (uint32_t slice = 0; slice < slices; ++slice) {
      pixel::PixelConvImage drawn{};
      pixel::LevelRegion blocks{};
      if (!chain.levelImage(level - 1, slice, image.width, image.height, drawn) ||
          !mapping.blockRegion(volume ? slice : layer, 0, 0, image.width, image.height, blocks) ||
          !pixel::encodeLevelBlocks(ctx, drawn, blocks))
        return false;
    }
  }
  return true;
}

/// Draws levels base + 1 on of a 3D texture into the chain, slice s of a
/// level of depth D sampling the whole level before it at depth
/// (s + 0.5) / D.
bool drawVolumeLevels(GlContext* ctx, TextureObject* texture, uint32_t baseLevel, uint32_t end,
                      const UntrackedStorage& storage, const ScratchChain& chain, const BlitSurfaceDesc& scratch) {
  using F = SurfaceField;
  TextureImage** levels = texture->faces[0].levels;
  BlitSurfaceDesc sampled;
  std::memcpy(sampled.dwords, texture->hardwareState.binding.primaryState, sizeof sampled.dwords);
  BlitSurfaceDesc source = textureLevelView(*texture, storage, baseLevel, sampled.format(), true);
  source.set(F::SurfaceType, kSurfaceType3D);
  KernelBuffer* sourceBuffer = storage.buffer;
  for (uint32_t level = baseLevel + 1; level < end; ++level) {
    const int32_t slices = std::max(1, levels[level]->depth);
    // Single precision, as the rectangle carries it: s / D plus half a slice.
    const float step = 1.0f / float(slices);
    for (int32_t slice = 0; slice < slices; ++slice) {
      BlitSurfaceDesc target = scratch;
      target.set(F::MipCountOrLod, (level - 1) & 0xF);
      target.set(F::MinArrayElement, uint32_t(slice) & 0x7FF);
      if (!drawScratchLevel(ctx, sourceBuffer, source, chain, target, *levels[level - 1], *levels[level],
                            kLinearCopy3D, float(slice) * step + 0.5f * step))
        return false;
    }
    source = chainLevelSource(scratch, level);
    sourceBuffer = chain.buffer();
  }
  return true;
}

/// The levels of a chain whose level 0 is width x height x depth, down to
/// 1 x 1 x 1: levels past it are never drawn into.
uint32_t chainLevelsOf(int32_t width, int32_t height, int32_t depth) {
  uint32_t levels = 1;
  while ((std::max({width, height, depth}) >> levels) > 0)
    ++levels;
  return levels;
}

/// Levels base to end - 1 of the face are defined, compressed in blocks
/// the CPU encodes, and in the texture's one GPU allocation.
bool compressedRunOnGpu(const TextureObject& texture, uint32_t face, uint32_t baseLevel, uint32_t end) {
  const TextureImage* base = textureImage(&texture, face, baseLevel);
  if (!base || !base->format || !isCompressedPixelFormat(*base->format) ||
      !pixel::isCpuBlockCodecFormat(pixel::levelFormatId(*base)))
    return false;
  for (uint32_t level = baseLevel; level < end; ++level)
    if (!levelInGpuMemory(texture, face, level))
      return false;
  return true;
}

} // namespace

bool generateCompressedMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
                                     int32_t levelCount) {
  if (!ctx || !texture || levelCount < 1 || face >= texture->faceCount ||
      !drawsCompressedLevelsAsImages(texture->targetIndex) || baseLevel >= 31 ||
      int64_t(baseLevel) + levelCount > 32)
    return false;
  const uint32_t end = baseLevel + uint32_t(levelCount);
  UntrackedStorage storage;
  if (!compressedRunOnGpu(*texture, face, baseLevel, end) || !untrackedStorageOf(*texture, storage) ||
      !ensureSampledSurfaceState(ctx, *texture))
    return false;
  // The chain mirrors the texture's levels from level 1 on.
  const TextureImage* first = textureImage(texture, face, 0);
  const int32_t width = std::max(1, (first ? first->width : 1) >> 1);
  const int32_t height = std::max(1, (first ? first->height : 1) >> 1);
  ScratchChain chain(ctx);
  if (!chain.allocate(uint32_t(width), uint32_t(height), 1, std::min(end, chainLevelsOf(width, height, 1)), false))
    return false;
  BlitSurfaceDesc scratch;
  if (!buildResourceSurfaceState(chain.resource(), kScratchSurfaceFormat, scratch))
    return false;
  scratch.set(SurfaceField::TileMode, 0);
  const uint32_t layers =
      texture->targetIndex == TextureTarget2DArray ? uint32_t(std::max(1, texture->layerCount)) : 1u;
  for (uint32_t layer = 0; layer < layers; ++layer) {
    if (!drawLayerLevels(ctx, texture, face, layer, baseLevel, end, storage, chain, scratch) || !chain.map() ||
        !encodeDrawnLevels(ctx, texture, face, layer, baseLevel, end, chain, false))
      return false;
    chain.unmap();
  }
  return true;
}

bool generateCompressed3DMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t baseLevel,
                                       int32_t levelCount) {
  if (!ctx || !texture || levelCount < 1 || texture->targetIndex != TextureTarget3D || texture->faceCount < 1 ||
      baseLevel >= 31 || int64_t(baseLevel) + levelCount > 32)
    return false;
  const uint32_t end = baseLevel + uint32_t(levelCount);
  const TextureImage* first = textureImage(texture, 0, 0);
  UntrackedStorage storage;
  if (!first || int64_t(end) > first->levelsFromHere || !compressedRunOnGpu(*texture, 0, baseLevel, end) ||
      !untrackedStorageOf(*texture, storage) || !ensureSampledSurfaceState(ctx, *texture))
    return false;
  // The chain mirrors the texture's levels from level 1 on.
  const int32_t width = std::max(1, first->width >> 1), height = std::max(1, first->height >> 1);
  const int32_t depth = std::max(1, first->depth >> 1);
  ScratchChain chain(ctx);
  if (!chain.allocate(uint32_t(width), uint32_t(height), uint32_t(depth),
                      std::min(end, chainLevelsOf(width, height, depth)), true))
    return false;
  BlitSurfaceDesc scratch;
  if (!buildResourceSurfaceState(chain.resource(), kScratchSurfaceFormat, scratch))
    return false;
  scratch.set(SurfaceField::SurfaceType, kSurfaceType3D);
  scratch.set(SurfaceField::DepthMinusOne, uint32_t(depth - 1) & 0x7FF);
  return drawVolumeLevels(ctx, texture, baseLevel, end, storage, chain, scratch) && chain.map() &&
         encodeDrawnLevels(ctx, texture, 0, 0, baseLevel, end, chain, true);
}

} // namespace qa
