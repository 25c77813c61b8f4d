// The immutable-storage checks, cores and allocation, with the placement of
// a storage's levels in one GPU allocation.
#include "core/resources/TextureStorage.h"

#include "core/context/Extensions.h"
#include "core/context/PostProcessServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/pixel/LevelStorage.h"
#include "core/pixel/TexImageValidation.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/GpuResource.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace qa {
namespace {

TextureStorageAllocator storageAllocator = allocateTextureStorageResource;

/// The bit of OGL_enableAllocationReuse that lets texture storage take a
/// cached buffer.
constexpr int32_t kReuseTextureAllocations = 0x2;

/// The layout and the buffer of one texture allocation; the status of the
/// step that failed.
KernelBuffer* allocateTextureBuffer(KernelDevice& device, HvqResourceDesc& desc, const char* name, bool reuse,
                                    int32_t& status) {
  int result = 0;
  HvqResourceInfo* info = createResourceInfo(device, desc, result);
  if (!info) {
    status = result == StorageOutOfMemory ? int32_t(StorageOutOfMemory) : int32_t(StorageFailed);
    return nullptr;
  }
  KernelBuffer* buffer = allocateKernelBuffer(device, info, name, result, reuse);
  if (!buffer) {
    destroyResourceInfo(info);
    status = result == StorageOutOfMemory ? int32_t(StorageOutOfMemory) : int32_t(StorageFailed);
    return nullptr;
  }
  status = StorageAllocated;
  return buffer;
}

/// The layout of a storage-with-flags texture over the application's block.
/// The block was sized from the same layout; one that would not fit in it is
/// refused rather than let the GPU write past the application's memory.
KernelBuffer* placeInCallerMemory(KernelDevice& device, HvqResourceDesc& desc, const TextureObject& texture,
                                  int32_t& status) {
  int result = 0;
  HvqResourceInfo* info = createResourceInfo(device, desc, result);
  if (!info) {
    status = result == StorageOutOfMemory ? int32_t(StorageOutOfMemory) : int32_t(StorageFailed);
    return nullptr;
  }
  KernelBuffer* buffer = allocateCallerMemoryBuffer(device, info, texture.externalMemory,
                                                    texture.externalMemorySize, "Texture", result);
  if (!buffer) {
    destroyResourceInfo(info);
    status = result == StorageOutOfMemory ? int32_t(StorageOutOfMemory) : int32_t(StorageFailed);
    return nullptr;
  }
  status = StorageAllocated;
  return buffer;
}

/// Lets the GPU finish with what the context's batch holds before an
/// allocation is tried again.
void submitBatchForRetry(GlContext* ctx) {
  if (!ctx->commandBuffer)
    return;
  auto* gpu = std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  submitBatchForTextureAccess(*gpu, FlushBindings{});
}

void disposePlaneResource(GpuResource* resource) {
  if (resource)
    resource->dispose(nullptr, resource);
}

/// Texels along either side above which a lockable surface is linear.
constexpr int32_t kLargestTiledLockableSize = 4096;

/// Whether the CPU must be able to map the storage about to be made: in
/// OpenGL ES, for a layout fixed from outside, while the base level has a
/// system-memory copy, or by the texture's lockability rule.
bool storageMustBeLockable(const GlContext* ctx, const TextureObject* texture, const TextureImage& base) {
  const bool hasCopy = base.level >= 0 && base.level < 32 &&
                       ((texture->faces[0].stagedLevelMask >> uint32_t(base.level)) & 1u) != 0;
  return ctx->version.gles || texture->fixedLayout || hasCopy || mustStayLockable(ctx, *texture, &base);
}

/// The packed depth-stencil formats whose planes are allocated apart.
bool isSplitDepthStencilFormat(GLenum internalFormat) {
  return internalFormat == GL_DEPTH_STENCIL || internalFormat == GL_DEPTH24_STENCIL8 ||
         internalFormat == GL_DEPTH32F_STENCIL8;
}

bool isProxyIndex(uint32_t index) { return index >= TextureTargetProxy1D; }

bool isCubeIndex(uint32_t index) {
  return index == TextureTargetCubeMap || index == TextureTargetProxyCubeMap;
}

bool isCubeArrayIndex(uint32_t index) {
  return index == TextureTargetCubeMapArray || index == TextureTargetProxyCubeMapArray;
}

bool is3DIndex(uint32_t index) {
  return index == TextureTarget3D || index == TextureTargetProxy3D;
}

bool is1DArrayIndex(uint32_t index) {
  return index == TextureTarget1DArray || index == TextureTargetProxy1DArray;
}

bool isRectangleIndex(uint32_t index) {
  return index == TextureTargetRectangle || index == TextureTargetProxyRectangle;
}

bool enabled(const GlContext* ctx, ExtensionIndex index) {
  return ctx->info.extensions.enabled[index] != 0;
}

bool hasCubeMapArrays(const GlContext* ctx) {
  return enabled(ctx, Ext_GL_ARB_texture_cube_map_array) ||
         enabled(ctx, Ext_GL_EXT_texture_cube_map_array) ||
         enabled(ctx, Ext_GL_OES_texture_cube_map_array);
}

uint32_t maxTextureLevels(const GlContext* ctx) { return ctx->info.limits.textureLevelCount; }

/// floor(log2(value)) for value >= 1.
int32_t floorLog2(uint32_t value) {
  int32_t log = 0;
  while (value >>= 1)
    ++log;
  return log;
}

/// The width and height limit of a target index for the single-sampled
/// storage calls; 0 for the indexes they do not take.
uint32_t storageSizeLimit(const GlContext* ctx, uint32_t index) {
  const ContextLimits& limits = ctx->info.limits;
  switch (index) {
  case TextureTargetCubeMap:
  case TextureTargetCubeMapArray:
  case TextureTargetProxyCubeMap:
  case TextureTargetProxyCubeMapArray:
    return limits.maxCubeMapTextureSize;
  case TextureTarget1D:
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTarget1DArray:
  case TextureTarget2DArray:
  case TextureTargetProxy1D:
  case TextureTargetProxy2D:
  case TextureTargetProxyRectangle:
  case TextureTargetProxy1DArray:
  case TextureTargetProxy2DArray:
    return limits.maxTextureSize;
  case TextureTarget3D:
  case TextureTargetProxy3D:
    return limits.max3DTextureSize;
  default:
    return 0;
  }
}

/// The unsized formats immutable storage refuses.
bool isUnsizedStorageFormat(GLenum format) {
  switch (format) {
  case GL_DEPTH_COMPONENT:
  case GL_RED:
  case GL_ALPHA:
  case GL_RGB:
  case GL_RGBA:
  case kGlIntensity:
  case GL_RG:
  case GL_DEPTH_STENCIL:
    return true;
  default:
    return false;
  }
}

/// The target indexes a stencil-only storage may have.
constexpr uint32_t kStencilOnlyTargets = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) |
                                         (1u << 6) | (1u << 7) | (1u << 11) | (1u << 12) |
                                         (1u << 13) | (1u << 14) | (1u << 16) | (1u << 17) |
                                         (1u << 18) | (1u << 21);

void changeCountStep(TextureObject* texture) {
  if (++texture->changeCount == 0)
    texture->changeCount = 1;
}

/// Every image of every face and level back to its empty state.
void resetImages(GlContext* ctx, TextureObject* texture) {
  for (uint32_t f = 0; f < texture->faceCount; ++f)
    for (uint32_t n = 0; n < maxTextureLevels(ctx); ++n) {
      TextureImage& image = *textureImage(texture, f, n);
      image.width = image.height = image.depth = 0;
      image.widthBlocks = image.heightBlocks = image.depthBlocks = 0;
      image.border = 0;
      image.internalFormat = GL_RGBA;
      image.stencilFormat = nullptr;
      image.format = placeholderPixelFormat;
    }
}

int32_t blocks(int32_t size, uint8_t blockSize, bool compressed) {
  return compressed ? (size + blockSize - 1) / blockSize : size;
}

/// True when the unsubmitted batch of the context uses the texture's
/// current GPU memory.
bool storageUsedByOpenBatch(GlContext* ctx, const TextureObject* texture) {
  const GpuResource* resource = texture->storage ? texture->storage->wholeResource() : nullptr;
  if (!resource || !resource->kernelBuffer || !ctx->commandBuffer)
    return false;
  auto* gpu = std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  const ContextSlot* use =
      findContextSlot(*resource->kernelBuffer, gpu->indirectState.hardwareContextIndex);
  if (!use)
    return false;
  const uint64_t submitted = ctx->commandBuffer->lastSubmittedSerial.load();
  return use->firstMark > submitted || use->lastBatchSerial > submitted;
}

void submitBatchUsingStorage(GlContext* ctx, const TextureObject* texture) {
  if (!storageUsedByOpenBatch(ctx, texture))
    return;
  auto* gpu = std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
}

/// Drops the separate blocks of the levels that had a place of their own.
void releaseLevelSurfaces(GlContext* ctx, TextureObject* texture) {
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    TextureFace& face = texture->faces[f];
    uint32_t marked = face.allocatedLevelMask | face.stagedLevelMask;
    for (uint32_t n = 0; n < maxTextureLevels(ctx) && n < 32; ++n) {
      if (!((marked >> n) & 1u))
        continue;
      ImageLayout& layout = textureImage(texture, f, n)->placement;
      if (layout.dataBlock)
        std::free(static_cast<void**>(layout.dataBlock)[-1]);
      layout.dataBlock = nullptr;
    }
    face.allocatedLevelMask = face.stagedLevelMask = 0;
  }
}

/// Fills the images of every face for levels 0 to levels - 1.
void fillLevels(TextureObject* texture, uint32_t index, GLenum internalFormat,
                int32_t width, const StorageRequest& request) {
  const PixelFormatDescriptor& format = *texture->format;
  const bool compressed = isCompressedPixelFormat(format);
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    int32_t w = width, h = request.height, d = request.depth;
    TextureFace& face = texture->faces[f];
    for (int32_t n = 0; n < request.levels; ++n) {
      TextureImage& image = *textureImage(texture, f, uint32_t(n));
      image.format = texture->format;
      image.stencilFormat = texture->stencilFormat;
      image.internalFormat = internalFormat;
      image.width = w;
      image.height = h;
      image.depth = d;
      image.border = 0;
      image.samples = texture->samples;
      image.widthBlocks = blocks(w, format.blockWidth, compressed);
      image.heightBlocks = blocks(h, format.blockHeight, compressed);
      image.depthBlocks = blocks(d, format.blockDepth ? format.blockDepth : 1, compressed);
      if (isRectangleIndex(index)) {
        image.log2Width = image.log2Height = 15;
        image.log2Depth = 0;
      } else {
        image.log2Width = floorLog2(uint32_t(w));
        image.log2Height = floorLog2(uint32_t(h));
        image.log2Depth = floorLog2(uint32_t(d));
      }
      image.levelsFromHere = request.levels - n;
      face.verifiedLevelMask |= 1u << n;
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
      if (is3DIndex(index))
        d = std::max(d / 2, 1);
    }
  }
}

/// Takes back what setBaseAndLimits and the level marks gave a storage
/// whose images could not be placed: the texture stays mutable with reset
/// images and no memory, its base and maximum level as requested before,
/// so that a later call can still give it storage.
void undoUnplacedStorage(GlContext* ctx, TextureObject* texture) {
  TextureStorage* storage = texture->storage;
  if (storage && storage->resource)
    storage->resource->dispose(nullptr, storage->resource);
  if (storage) {
    storage->importedPlacement = {};
    releaseTexturePlanes(*storage);
  }
  for (uint32_t f = 0; f < texture->faceCount; ++f)
    texture->faces[f].allocatedLevelMask = 0;
  texture->baseLevel = texture->requestedBaseLevel;
  texture->maxLevel = texture->requestedMaxLevel;
  texture->immutable = 0;
  texture->immutableLevels = 0;
  texture->externalMemory = nullptr;
  resetImages(ctx, texture);
}

void setBaseAndLimits(TextureObject* texture, uint32_t index, const StorageRequest& request) {
  texture->requestedBaseLevel = texture->baseLevel;
  texture->requestedMaxLevel = texture->maxLevel;
  int32_t oldMax = texture->maxLevel;
  texture->baseLevel = std::min(texture->baseLevel, request.levels - 1);
  texture->maxLevel =
      oldMax < texture->baseLevel ? texture->baseLevel : std::min(oldMax, request.levels - 1);
  texture->storageLevels = request.storageLevels;
  texture->immutableLevels = request.levels;
  switch (index) {
  case TextureTarget1DArray:
  case TextureTarget2DArray:
  case TextureTarget2DMultisampleArray:
  case TextureTargetCubeMapArray:
    texture->layerCount = request.depth;
    break;
  case TextureTargetCubeMap:
    texture->layerCount = 6;
    break;
  default:
    texture->layerCount = 1;
  }
  texture->immutable = 1;
}

/// The memory-management format a storage is laid out in: a plain format
/// of the texel size, or a 4 x 4 block format of the block size.
struct LayoutFormat {
  uint32_t bits;
  bool blocks;
  HvqFormat format;
};

constexpr LayoutFormat kLayoutFormats[] = {
    {8, false, 3},    {16, false, 6},   {24, false, 120}, {32, false, 8},  {48, false, 166},
    {64, false, 14},  {96, false, 204}, {128, false, 213}, {64, true, 36}, {128, true, 38},
};

/// 0 when no layout format has the size.
HvqFormat layoutFormat(const PixelFormatDescriptor& format) {
  const bool compressed = isCompressedPixelFormat(format);
  const uint32_t bits = compressed ? compressedBlockBits(format) : format.bitsPerPixel;
  for (const LayoutFormat& row : kLayoutFormats)
    if (row.bits == bits && row.blocks == compressed)
      return row.format;
  return 0;
}

/// The real target a proxy index stands for; other indices are their own.
uint32_t realTargetIndex(uint32_t index) {
  constexpr uint32_t kProxied[] = {
      TextureTarget1D,      TextureTarget2D,      TextureTargetRectangle,     TextureTarget3D,
      TextureTargetCubeMap, TextureTarget1DArray, TextureTarget2DArray,       TextureTarget2DMultisample,
      TextureTarget2DMultisampleArray,            TextureTargetCubeMapArray,
  };
  static_assert(sizeof kProxied / sizeof kProxied[0] == TextureTargetProxyCubeMapArray - TextureTargetProxy1D + 1,
                "one real target per proxy");
  return isProxyIndex(index) ? kProxied[index - TextureTargetProxy1D] : index;
}

/// The device's description of a storage: its shape, format and levels;
/// linear whatever the texture's layout asks with \p forceLinear.
HvqResourceDesc describeStorage(const TextureObject* texture, const TextureImage& base,
                                const PixelFormatDescriptor& format, uint32_t index, bool forceLinear) {
  // A lockable surface wider or higher than the CPU's tiled maps reach is
  // laid out linear, and so is one in the application's memory, which the
  // application addresses itself.
  const bool wide = base.width > kLargestTiledLockableSize || base.height > kLargestTiledLockableSize;
  const bool lockable = (texture->storage && texture->storage->lockable) || texture->externalMemory;
  TextureLayoutRequest request{};
  request.targetIndex = index;
  request.width = base.width;
  request.height = base.height;
  request.depth = base.depth;
  request.levels = texture->singleLevelMode ? 1 : std::max(base.levelsFromHere, 1);
  request.samples = base.samples;
  request.linear = forceLinear || texture->memoryLayout != TextureMemoryTiled || (lockable && wide);
  request.wideTiles = texture->wideTiles != 0;
  return describeTextureLayout(request, format);
}

/// The default texture of a real target and an immutable texture take no
/// storage (GL_INVALID_OPERATION recorded).
bool storageTargetTakesTexture(GlContext* ctx, const TextureObject* texture, uint32_t index) {
  if ((texture->name == 0 && !isProxyIndex(index)) || texture->immutable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

} // namespace

uint32_t compressedBlockBits(const PixelFormatDescriptor& format) {
  // Half-block formats store a 4 x 4 block in eight bytes, every other
  // compressed row in sixteen.
  switch (format.compressedFormat) {
  case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
  case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
  case GL_COMPRESSED_RED_RGTC1:
  case GL_COMPRESSED_SIGNED_RED_RGTC1:
  case GL_COMPRESSED_RGB8_ETC2:
  case GL_COMPRESSED_SRGB8_ETC2:
  case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
  case GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
  case GL_COMPRESSED_R11_EAC:
  case GL_COMPRESSED_SIGNED_R11_EAC:
    return 64;
  default:
    return 128;
  }
}

HvqResourceDesc describeTextureLayout(const TextureLayoutRequest& request, const PixelFormatDescriptor& format) {
  HvqResourceDesc desc{};
  const uint32_t index = realTargetIndex(request.targetIndex);
  desc.format = layoutFormat(format);
  desc.width = uint64_t(request.width);
  desc.height = uint32_t(request.height);
  desc.depth = 1;
  desc.arraySize = 1;
  desc.maxLod = uint32_t(std::max(request.levels, 1) - 1);
  desc.samples = uint32_t(std::max(request.samples, 1));
  if (index == TextureTarget1D || index == TextureTarget1DArray) {
    desc.type = Resource1D;
    desc.arraySize = uint32_t(request.depth);
  } else if (index == TextureTarget3D) {
    desc.type = Resource3D;
    desc.depth = uint32_t(request.depth);
  } else if (index == TextureTargetCubeMap) {
    desc.type = ResourceCube;
  } else if (index == TextureTargetCubeMapArray) {
    desc.type = ResourceCube;
    desc.arraySize = uint32_t(request.depth / 6);
  } else {
    desc.type = Resource2D;
    desc.arraySize = uint32_t(request.depth);
  }
  desc.flags.set(HvqFlag::unitAlignment);
  // A depth texture is drawn into as a depth buffer, which places its
  // levels at the depth alignment and, multisampled, its samples side by
  // side in each slice: the layout must put them there too, as the
  // texture's surface state then says. A multisampled float depth with
  // stencil, a depth word and a stencil word a texel, keeps each sample in
  // a slice of its own, the layout its surface state gives it.
  const bool wordPairTexels = format.formatId == pixelFormat(PixelFormatRow::Depth32fStencil8)->formatId;
  const bool depthLayout = format.depthBits != 0 && (desc.samples == 1 || !wordPairTexels);
  if (depthLayout)
    desc.flags.set(HvqFlag::depthSurface);
  // Sampled surfaces are tiled like the drawables' colour surfaces unless
  // a linear layout is asked for; one-dimensional ones are always linear.
  // A depth layout is never wide-tiled.
  if (request.linear || desc.type == Resource1D)
    desc.flags.set(HvqFlag::linear);
  else
    desc.flags.set(request.wideTiles && !depthLayout ? HvqFlag::tiledWide : HvqFlag::tiledTall);
  return desc;
}

void chooseTextureTiling(TextureObject* texture) {
  if (texture->externalMemory)
    return;
  // The choice follows the colour aux mode of the texture's surface, and
  // the layout is checked before the texture has one: a texture without a
  // surface has no compression, so only the setting for textures without
  // lossless compression applies.
  texture->wideTiles = uint8_t(settings().OGL_tileXForceTexturesNoLossless != 0);
}

GLenum validateTexStorageSize(GlContext* ctx, uint32_t targetIndex, int32_t& levels,
                              GLenum& internalFormat, int32_t& width, int32_t& height,
                              int32_t& depth) {
  if (levels < 1 || width < 1 || height < 1 || depth < 1 || targetIndex >= kTextureTargetIndexCount)
    return GL_INVALID_VALUE;
  uint32_t limit = storageSizeLimit(ctx, targetIndex);
  if (limit == 0 || uint32_t(width) > limit || uint32_t(height) > limit)
    return GL_INVALID_VALUE;
  if (isCubeIndex(targetIndex) && width != height)
    return GL_INVALID_VALUE;
  if (isCubeArrayIndex(targetIndex)) {
    if (!hasCubeMapArrays(ctx))
      return GL_INVALID_ENUM;
    if (depth % 6 != 0 || width != height)
      return GL_INVALID_VALUE;
  }
  if (is1DArrayIndex(targetIndex)) {
    depth = height;
    height = 1;
  }
  uint32_t largest = uint32_t(std::max(width, height));
  if (is3DIndex(targetIndex))
    largest = std::max(largest, uint32_t(depth));
  if (levels > floorLog2(largest) + 1)
    return GL_INVALID_OPERATION;
  if (isUnsizedStorageFormat(internalFormat))
    return GL_INVALID_ENUM;
  if (internalFormat == GL_STENCIL_INDEX8 && !((kStencilOnlyTargets >> targetIndex) & 1u))
    return GL_INVALID_OPERATION;
  return 0;
}

void texStorageCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex,
                    int32_t levels, GLenum internalFormat, int32_t width, int32_t height,
                    int32_t depth, void* externalMemory, uint64_t externalMemorySize,
                    uint32_t memoryLayout) {
  if (GLenum error =
          validateTexStorageSize(ctx, targetIndex, levels, internalFormat, width, height, depth)) {
    recordGlError(ctx, error);
    return;
  }
  if (!storageTargetTakesTexture(ctx, texture, targetIndex))
    return;
  StorageRequest request{};
  request.height = height;
  request.depth = depth;
  request.levels = request.storageLevels = levels;
  request.samples = 0;
  request.fixedSampleLocations = 1;
  request.externalMemory = externalMemory;
  request.externalMemorySize = externalMemorySize;
  request.memoryLayout = memoryLayout;
  allocateImmutableStorage(ctx, texture, target, targetIndex, internalFormat, width, request);
}

void texStorageMultisampleCore(GlContext* ctx, TextureObject* texture, GLenum target,
                               uint32_t targetIndex, int32_t samples, GLenum internalFormat,
                               int32_t width, int32_t height, int32_t depth,
                               uint8_t fixedSampleLocations, void* externalMemory,
                               uint64_t externalMemorySize, uint32_t memoryLayout) {
  if (GLenum error = validateMultisampleTexImageArgs(ctx, target, targetIndex, samples,
                                                     internalFormat, width, height, depth)) {
    recordGlError(ctx, error);
    return;
  }
  const ContextLimits& limits = ctx->info.limits;
  const bool arrayTarget = targetIndex == TextureTarget2DMultisampleArray ||
                           targetIndex == TextureTargetProxy2DMultisampleArray;
  uint32_t sizeLimit = limits.maxTextureSize;
  uint32_t depthLimit = limits.maxTextureSize;
  if (enabled(ctx, Ext_GL_OES_texture_storage_multisample_2d_array))
    depthLimit = limits.maxArrayTextureLayers;
  else if (arrayTarget)
    sizeLimit = limits.max3DTextureSize;
  if (uint32_t(width) > sizeLimit || uint32_t(height) > sizeLimit ||
      uint32_t(depth) > depthLimit) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!storageTargetTakesTexture(ctx, texture, targetIndex))
    return;
  StorageRequest request{};
  request.height = height;
  request.depth = depth;
  request.levels = request.storageLevels = 1;
  request.samples = samples;
  request.fixedSampleLocations = fixedSampleLocations;
  request.externalMemory = externalMemory;
  request.externalMemorySize = externalMemorySize;
  request.memoryLayout = memoryLayout;
  allocateImmutableStorage(ctx, texture, target, targetIndex, internalFormat, width, request);
}

GLenum checkTextureStorageSize(const GlContext* ctx, const TextureObject* texture,
                               const TextureImage& image) {
  const ContextLimits& limits = ctx->info.limits;
  uint32_t index = texture->targetIndex;
  uint32_t limit = isCubeIndex(index) || isCubeArrayIndex(index) ? limits.maxCubeMapTextureSize
                   : is3DIndex(index)                              ? limits.max3DTextureSize
                                                                   : limits.maxTextureSize;
  uint32_t depthLimit = isArrayTargetIndex(index) ? limits.maxArrayTextureLayers : limit;
  if (uint32_t(image.width) > limit || uint32_t(image.height) > limit ||
      uint32_t(image.depth) > depthLimit)
    return GL_INVALID_VALUE;
  // Within the limits every level's bytes fit in 64 bits: 2^14 x 2^14 x
  // 2^11 texels of at most 2^7 bits, times the chain's factor below 2.
  return 0;
}

namespace {

/// Storage sizes from which a texture the compute runtime may share is
/// laid out linear: the runtime addresses memory that large as it stands.
constexpr uint64_t kLargeSharedStorageBytes = 0x8000000;

bool largeForSharing(HvqResourceDesc desc) {
  HvqResourceInfo* info = createHvqResourceInfo(desc);
  const bool large = info && getTotalSize(*info) >= kLargeSharedStorageBytes;
  if (info)
    destroyResourceInfo(info);
  return large;
}

} // namespace

bool textureStorageLayoutFits(const TextureObject* texture, uint32_t targetIndex, const TextureImage& base,
                              const PixelFormatDescriptor& format) {
  HvqResourceDesc desc = describeStorage(texture, base, format, targetIndex, false);
  // A format the device has no layout for is refused when the storage is
  // made, not here.
  if (!desc.format)
    return true;
  HvqResourceInfo* info = createHvqResourceInfo(desc);
  const bool fits = info && getMainSurfaceSize(*info) != 0;
  if (info)
    destroyResourceInfo(info);
  return fits;
}

GpuResource* allocateTextureStorageResource(GlContext* ctx, const TextureObject* texture,
                                            const TextureImage& base, const PixelFormatDescriptor& format,
                                            int32_t& status) {
  status = StorageFailed;
  HvqResourceDesc desc = describeStorage(texture, base, format, texture->targetIndex, false);
  if (!desc.format || !ctx->kernelDevice)
    return nullptr;
  if (ctx->computeSharing && !desc.flags.has(HvqFlag::linear) && largeForSharing(desc))
    desc = describeStorage(texture, base, format, texture->targetIndex, true);
  auto* resource = new (std::nothrow) resources::ImageResource;
  if (!resource) {
    status = StorageOutOfMemory;
    return nullptr;
  }
  if (texture->externalMemory) {
    KernelBuffer* buffer = placeInCallerMemory(*ctx->kernelDevice, desc, *texture, status);
    if (!buffer) {
      GpuResource* holder = resource;
      resource->dispose(nullptr, holder);
      return nullptr;
    }
    resource->kernelBuffer = buffer;
    return resource;
  }
  KernelBuffer* buffer = allocateTextureKernelBuffer(ctx, desc, "Texture", true, status);
  if (!buffer) {
    GpuResource* holder = resource;
    resource->dispose(nullptr, holder);
    return nullptr;
  }
  resource->kernelBuffer = buffer;
  status = StorageAllocated;
  return resource;
}

KernelBuffer* allocateTextureKernelBuffer(GlContext* ctx, HvqResourceDesc& desc, const char* name, bool reuse,
                                          int32_t& status) {
  status = StorageFailed;
  if (!ctx || !ctx->kernelDevice)
    return nullptr;
  const bool reuseAllowed = reuse && (settings().OGL_enableAllocationReuse & kReuseTextureAllocations) != 0;
  KernelBuffer* buffer = allocateTextureBuffer(*ctx->kernelDevice, desc, name, reuseAllowed, status);
  if (!buffer && status == StorageOutOfMemory) {
    submitBatchForRetry(ctx);
    buffer = allocateTextureBuffer(*ctx->kernelDevice, desc, name, reuseAllowed, status);
  }
  return buffer;
}

TextureStorageAllocator setTextureStorageAllocator(TextureStorageAllocator allocator) {
  TextureStorageAllocator previous = storageAllocator;
  storageAllocator = allocator;
  return previous;
}

bool TextureStorage::tracksColour() const {
  // A split storage always has its stencil plane.
  return planes[0] && !planes[1] && planes[0]->path >= 0 && planes[0]->path <= kSurfResPathMultisampleColor;
}

bool TextureStorage::splitDepthStencil() const {
  return (planes[0] || planes[1]) && !tracksColour();
}

GpuResource* TextureStorage::wholeResource() const {
  if (resource)
    return resource;
  return tracksColour() ? planes[0]->binding.allocation() : nullptr;
}

void retainedResourceRelease(TextureExportState& state) {
  state.kind = kTextureExportNone;
  state.multisampleColour = 0;
  // The combined copy was filled from the memory that goes with it.
  disposePlaneResource(state.copy);
  state.copy = nullptr;
}

void releaseTexturePlanes(TextureStorage& storage) {
  // What was exported lived in the memory that goes now.
  retainedResourceRelease(storage.exportState);
  for (SurfRes*& plane : storage.planes) {
    releaseSurfRes(plane);
    plane = nullptr;
  }
  releaseSurfRes(storage.floatDepthPlane);
  storage.floatDepthPlane = nullptr;
  destroySurfaceResource(storage.separateStencil);
  storage.separateStencil = nullptr;
  destroySurfaceResource(storage.depthCopy);
  storage.depthCopy = nullptr;
}

namespace {

/// The subresources of a texture plane's tracking: every level of the
/// storage chain, the faces of a cube and the layers of an array or the
/// slices of a 3D texture.
void setTrackedShape(const TextureObject& texture, const TextureImage& base, SurfResCreateInfo& info) {
  const uint32_t extent = uint32_t(std::max(base.depth, 1));
  info.levels = uint32_t(std::max(base.levelsFromHere, 1));
  info.faces = std::max(texture.faceCount, 1u);
  switch (texture.targetIndex) {
  case TextureTarget1D:
    info.layoutKind = 0;
    return;
  case TextureTarget1DArray:
    info.layoutKind = 0;
    info.layers = extent;
    return;
  case TextureTarget3D:
    info.layoutKind = kSurfResLayout3D;
    info.depth = extent;
    return;
  case TextureTargetCubeMap:
    info.layoutKind = 3;
    return;
  case TextureTargetCubeMapArray:
    info.layoutKind = 3;
    info.faces = 6;
    info.layers = std::max(extent / 6, 1u);
    return;
  case TextureTarget2DArray:
  case TextureTarget2DMultisampleArray:
    info.layers = extent;
    return;
  default:
    return;
  }
}

/// The GL format plane 0 (depth) or 1 (stencil) of a split depth-stencil
/// storage of \p internalFormat holds.
GLenum planeInternalFormat(GLenum internalFormat, int32_t plane) {
  if (plane == 1) return GL_STENCIL_INDEX;
  return internalFormat == GL_DEPTH32F_STENCIL8 ? GL_DEPTH_COMPONENT32F : GL_DEPTH_COMPONENT24;
}

/// Whether the one allocation of a storage of \p format is tracked as
/// colour on plane 0. Depth-only and stencil-only storages keep the
/// storage-wide resource.
bool tracksAsColour(const PixelFormatDescriptor& format) {
  return format.depthBits == 0 && format.stencilBits == 0;
}

/// A tracking of \p resource as plane \p plane of the texture (0 colour
/// or depth, 1 stencil), or null when the surface is not tracked.
SurfRes* trackPlane(GlContext* ctx, const TextureObject& texture, const TextureImage& base,
                    const PixelFormatFields& fields, GLenum internalFormat, GpuResource* resource) {
  SurfResCreateInfo info{};
  info.resourceKind = kSurfResTexturePlane;
  info.glInternalFormat = internalFormat;
  info.samples = uint32_t(std::max(texture.samples, 1));
  info.format = &fields;
  info.resource = resource;
  setTrackedShape(texture, base, info);
  SurfResCreateStatus tracked = kSurfResCreated;
  SurfRes* tracking = createSurfRes(info, &tracked);
  if (tracked == kSurfResOutOfMemory) recordGlError(ctx, GL_OUT_OF_MEMORY);
  if (tracking) tracking->releasePrimary = disposePlaneResource;
  return tracking;
}

/// A colour plane takes the colour aux decision over its memory: a
/// texture is accessed through its own format, and through any format its
/// views give it. A multisampled plane gets its compression surface with
/// its storage; a single-sampled one its aux when first rendered. A
/// texture over the application's own memory takes none: the application
/// reads that memory itself, where neither a fast clear nor compressed
/// samples would be seen.
void decideColourPlaneAux(GlContext* ctx, const TextureObject& texture, SurfRes& tracking) {
  if (texture.externalMemory) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  const ColorAuxQuery color = colorAuxQueryOf(tracking, &access, true, false);
  tracking.initStates(&access, false, &color);
}

} // namespace

GpuResource* aliasStorageResource(GlContext* ctx, const GpuResource& source, int32_t& status) {
  status = StorageFailed;
  if (!source.kernelBuffer || !ctx->kernelDevice)
    return nullptr;
  auto* resource = new (std::nothrow) resources::ImageResource;
  if (!resource) {
    status = StorageOutOfMemory;
    return nullptr;
  }
  resource->kernelBuffer = wrapKernelBuffer(*ctx->kernelDevice, *source.kernelBuffer, nullptr);
  if (!resource->kernelBuffer) {
    GpuResource* holder = resource;
    resource->dispose(nullptr, holder);
    return nullptr;
  }
  resource->offset = source.offset;
  status = StorageAllocated;
  return resource;
}

int32_t createTextureStorageResource(GlContext* ctx, TextureObject* texture, const TextureImage& base,
                                     const PixelFormatDescriptor& format, int32_t plane) {
  int32_t status = StorageFailed;
  // A storage made over another surface's memory shares its pixels, so it
  // takes no compression of its own: the other surface's readers would not
  // know of it.
  const GpuResource* alias = plane < 0 ? cmaaAliasStorage(ctx) : nullptr;
  GpuResource* resource =
      alias ? aliasStorageResource(ctx, *alias, status) : storageAllocator(ctx, texture, base, format, status);
  if (!resource)
    return status == StorageAllocated ? int32_t(StorageFailed) : status;
  TextureStorage& storage = *texture->storage;
  const PixelFormatFields fields = formatFieldsOf(&format);
  if (plane < 0) {
    // A colour storage is tracked when its surface has a path; untracked,
    // its allocation is the storage-wide resource.
    SurfRes* tracking = tracksAsColour(format)
                            ? trackPlane(ctx, *texture, base, fields, base.internalFormat, resource)
                            : nullptr;
    if (tracking && !alias) decideColourPlaneAux(ctx, *texture, *tracking);
    releaseSurfRes(storage.planes[0]);
    storage.planes[0] = tracking;
    // A separate stencil and a depth copy belong to the memory they were
    // filled from.
    destroySurfaceResource(storage.separateStencil);
    storage.separateStencil = nullptr;
    destroySurfaceResource(storage.depthCopy);
    storage.depthCopy = nullptr;
    if (!tracking) storage.resource = resource;
    return StorageAllocated;
  }
  SurfRes* tracking =
      trackPlane(ctx, *texture, base, fields, planeInternalFormat(base.internalFormat, plane), resource);
  if (!tracking) {
    resource->dispose(nullptr, resource);
    return StorageNotAttached;
  }
  releaseSurfRes(storage.planes[plane]);
  storage.planes[plane] = tracking;
  return StorageAllocated;
}

namespace {

/// The float depth plane of a split float depth with stencil, tracked as
/// plane 0 would be with the float depth format's own layout.
int32_t createFloatDepthPlane(GlContext* ctx, TextureObject* texture, const TextureImage& base,
                              const PixelFormatDescriptor& format) {
  int32_t status = StorageFailed;
  GpuResource* resource = storageAllocator(ctx, texture, base, format, status);
  if (!resource)
    return status == StorageAllocated ? int32_t(StorageFailed) : status;
  const PixelFormatFields fields = formatFieldsOf(&format);
  SurfRes* tracking =
      trackPlane(ctx, *texture, base, fields, planeInternalFormat(base.internalFormat, 0), resource);
  if (!tracking) {
    resource->dispose(nullptr, resource);
    return StorageNotAttached;
  }
  TextureStorage& storage = *texture->storage;
  releaseSurfRes(storage.floatDepthPlane);
  storage.floatDepthPlane = tracking;
  return StorageAllocated;
}

} // namespace

int32_t allocateTextureStorage(GlContext* ctx, TextureObject* texture, const TextureImage& base) {
  texture->allocatedWidth = base.width;
  texture->allocatedHeight = base.height;
  texture->allocatedDepth = base.depth;
  texture->allocatedInternalFormat = base.internalFormat;
  ctx->flags |= kTextureStateDirtyBits;
  texture->surfaceStateValid = 0;
  texture->storage->lockable = storageMustBeLockable(ctx, texture, base) ? 1 : 0;
  if (texture->samples > 1 || !isSplitDepthStencilFormat(base.internalFormat))
    return createTextureStorageResource(ctx, texture, base, *base.format, -1);
  // Single-sampled depth with stencil: each plane has a layout of its own,
  // as the depth and stencil buffers that render into them expect.
  const PixelFormatDescriptor* depth =
      choosePixelFormatForTarget(*ctx, texture->targetIndex, planeInternalFormat(base.internalFormat, 0),
                                 FormatClassNone, TypeNone, false, nullptr);
  // The level's transfers address plane 0 in the level's own texels,
  // depth with its stencil: laid out for a narrower texel, each row would
  // run past its pitch into the next tile row. The depth buffer cannot lie
  // over such texels: the float depth gets a plane of its own.
  const PixelFormatDescriptor* floatDepth = nullptr;
  if (depth && base.format && depth->bitsPerPixel < base.format->bitsPerPixel) {
    floatDepth = depth;
    depth = base.format;
  }
  const PixelFormatDescriptor* stencil =
      choosePixelFormatForTarget(*ctx, texture->targetIndex, planeInternalFormat(base.internalFormat, 1),
                                 FormatClassNone, TypeNone, false, nullptr);
  int32_t status = depth && stencil ? createTextureStorageResource(ctx, texture, base, *depth, 0)
                                    : int32_t(StorageFailed);
  if (status == StorageAllocated)
    status = createTextureStorageResource(ctx, texture, base, *stencil, 1);
  if (status == StorageAllocated && floatDepth)
    status = createFloatDepthPlane(ctx, texture, base, *floatDepth);
  if (status != StorageAllocated)
    releaseTexturePlanes(*texture->storage);
  return status;
}

bool allocateImmutableStorage(GlContext* ctx, TextureObject* texture, GLenum target,
                              uint32_t targetIndex, GLenum internalFormat, int32_t width,
                              StorageRequest request) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (width < 1 || request.height < 1 || request.depth < 1 || request.levels < 1) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  const PixelFormatDescriptor* format = choosePixelFormatForTarget(
      *ctx, targetIndex, internalFormat, FormatClassNone, TypeNone, false, nullptr);
  if (!format) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  int32_t samples = request.samples;
  if (texture->isView) {
    samples = std::max(samples, 1);
  } else if (!chooseRenderbufferSampleCount(*ctx, target, *format, samples, 0)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  const PixelFormatDescriptor* stencilFormat = choosePixelFormatForTarget(
      *ctx, targetIndex, internalFormat, FormatClassNone, TypeNone, true, nullptr);
  // The old storage must not be redefined under a batch that still uses it.
  submitBatchUsingStorage(ctx, texture);
  texture->setFormats(format, stencilFormat);
  changeCountStep(texture);
  resetImages(ctx, texture);

  const bool compressed = isCompressedPixelFormat(*format);
  const GLenum storedFormat = format->compressedFormat ? format->compressedFormat : internalFormat;
  texture->width = width;
  texture->height = request.height;
  texture->depth = request.depth;
  texture->internalFormat = storedFormat;
  texture->samples = samples;
  texture->multisample = request.samples > 0;
  texture->fixedSampleLocations = request.fixedSampleLocations;
  texture->widthBlocks = blocks(width, format->blockWidth, compressed);
  texture->heightBlocks = blocks(request.height, format->blockHeight, compressed);
  texture->depthBlocks = blocks(request.depth, format->blockDepth ? format->blockDepth : 1, compressed);
  fillLevels(texture, targetIndex, storedFormat, width, request);

  texture->externalMemory = request.externalMemory;
  if (request.externalMemory) {
    texture->externalMemorySize = request.externalMemorySize;
    texture->memoryLayout = int32_t(request.memoryLayout);
    texture->tilingMode = request.memoryLayout == TextureMemoryTiled ? 1 : 3;
  }

  const bool proxy = isProxyIndex(targetIndex);
  if (GLenum error = checkTextureStorageSize(ctx, texture, *textureImage(texture, 0, 0))) {
    if (proxy) {
      resetImages(ctx, texture);
      return false;
    }
    recordGlError(ctx, error);
    texture->externalMemory = nullptr;
    resetImages(ctx, texture);
    return false;
  }
  if (proxy) {
    texture->externalMemory = nullptr;
    return true;
  }

  texture->invalidateState(ctx, kInvalidateHardwareState);
  ctx->texture.textureUnits[ctx->texture.activeTextureUnit].completeLevelMask[targetIndex] = 0;
  texture->storageFlags[2] = request.levels == 1;

  // In 64 bits: 2048 x 2048 x 2048 would wrap to 0 in 32 and skip the
  // allocation of a texture that is then sampled.
  const uint64_t texels = uint64_t(width) * uint64_t(request.height) * uint64_t(request.depth);
  if (texels != 0) {
    TextureStorage* storage = texture->storage;
    const uint8_t plane = texture->selectedDepthStencilPlane();
    if (!storage->resource && !storage->planes[plane]) {
      releaseLevelSurfaces(ctx, texture);
      if (allocateTextureStorage(ctx, texture, *textureImage(texture, 0, 0)) != StorageAllocated) {
        // The texture stays mutable with reset images, so that a later
        // call can still give it storage.
        recordGlError(ctx, GL_OUT_OF_MEMORY);
        texture->externalMemory = nullptr;
        resetImages(ctx, texture);
        return false;
      }
    }
    for (uint32_t f = 0; f < texture->faceCount; ++f)
      for (int32_t n = 0; n < request.levels; ++n) {
        TextureImage& image = *textureImage(texture, f, uint32_t(n));
        image.activeLayout = &image.subresourceLayout;
        texture->faces[f].allocatedLevelMask |= 1u << n;
      }
  }
  flagTextureUsedAsDrawAttachment(ctx, texture->name);
  setBaseAndLimits(texture, targetIndex, request);
  // A view is placed once its first level and layer are known.
  GpuResource* resource = texture->isView ? nullptr : resources::getTextureLevelResource(texture);
  if (resource && !placeTextureImages(*resource, *texture)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    undoUnplacedStorage(ctx, texture);
    return false;
  }
  return true;
}

} // namespace qa
