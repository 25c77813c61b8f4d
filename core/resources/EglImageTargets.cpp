// glEGLImageTargetTexture2DOES, glEGLImageTargetRenderbufferStorageOES's
// lookup rule, glEGLImageResolveZAREL and the texture path they share with
// the window-system code.
#include "core/resources/EglImageTargets.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureTargets.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

/// Extra plane states by plane layout code; codes past the table ask for
/// none.
constexpr uint32_t kExtraPlaneStates[] = {0, 0, 2, 0, 0, 0, 0, 0, 1};

/// Alignment of the extra plane states.
constexpr uintptr_t kPlaneStateAlignment = 32;

/// A zero-filled block aligned to 32 bytes with its raw pointer in the word
/// before it; null when out of memory.
void* allocateAlignedBlock(size_t bytes) {
  void* raw = std::calloc(1, bytes + kPlaneStateAlignment + sizeof(void*));
  if (!raw)
    return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  auto* block = reinterpret_cast<void**>((start + kPlaneStateAlignment - 1) & ~(kPlaneStateAlignment - 1));
  block[-1] = raw;
  return block;
}

void freeAlignedBlock(void* block) {
  if (block)
    std::free(static_cast<void**>(block)[-1]);
}

int32_t floorLog2(int32_t value) {
  int32_t log = 0;
  while (value > 1) {
    value >>= 1;
    ++log;
  }
  return log;
}

int32_t blocksOf(int32_t texels, uint8_t block) { return block > 1 ? (texels + block - 1) / block : texels; }

/// Level 0 as the image describes it.
TextureImage describedLevel(const TextureImage& current, const EglImageRecord& image) {
  TextureImage level = current;
  level.format = image.format;
  level.stencilFormat = nullptr;
  level.internalFormat = image.internalFormat;
  level.formatMark = 0xFF;
  level.width = image.width;
  level.height = image.height;
  level.depth = 1;
  level.border = 0;
  level.samples = 1;
  level.levelsFromHere = 1;
  level.log2Width = floorLog2(image.width);
  level.log2Height = floorLog2(image.height);
  level.log2Depth = 0;
  const bool compressed = image.format && image.format->compressedFormat;
  level.widthBlocks = compressed ? blocksOf(image.width, image.format->blockWidth) : image.width;
  level.heightBlocks = compressed ? blocksOf(image.height, image.format->blockHeight) : image.height;
  level.depthBlocks = 1;
  return level;
}

/// Forgets every completeness verdict on the texture and on the unit.
void resetCompleteness(GlContext* ctx, TextureObject* texture, uint32_t targetIndex) {
  texture->completeSamplerStamp = kNoGenerationStamp;
  texture->incompleteSamplerStamp = kNoGenerationStamp;
  texture->ownParamsCompleteness = 0;
  texture->incomplete = 0;
  ctx->texture.textureUnits[ctx->texture.activeTextureUnit].completeLevelMask[targetIndex] = 0;
}

/// Only these targets hold an image: 2D, rectangle, 3D, cube map and
/// external.
bool takesEglImages(uint32_t targetIndex) {
  return targetIndex >= TextureTarget2D && targetIndex <= TextureTargetExternal;
}

/// The targets a window-system buffer can be bound to a texture at.
struct EglBindableTarget {
  GLenum target;
  uint32_t index;
};
constexpr EglBindableTarget kEglBindableTargets[] = {
    {GL_TEXTURE_1D, TextureTarget1D},
    {GL_TEXTURE_2D, TextureTarget2D},
    {GL_TEXTURE_RECTANGLE, TextureTargetRectangle},
    {GL_TEXTURE_3D, TextureTarget3D},
    {GL_TEXTURE_CUBE_MAP, TextureTargetCubeMap},
    {kGlTextureExternal, TextureTargetExternal},
    {GL_TEXTURE_1D_ARRAY, TextureTarget1DArray},
    {GL_TEXTURE_2D_ARRAY, TextureTarget2DArray},
};

/// The surface formats a shared planar buffer is opened with, by planar
/// layout code 1-8; 0 leaves the choice to the bits per pixel.
constexpr uint32_t kPlanarOpenFormats[] = {365, 379, 237, 366, 0, 0, 0, 367};

uint32_t planarOpenFormat(uint32_t planeLayout) {
  return planeLayout >= 1 && planeLayout <= 8 ? kPlanarOpenFormats[planeLayout - 1] : 0;
}

/// Bytes of one texel (one block for compressed formats) of the image's
/// layout; 0 without a format the table knows.
uint32_t eglBytesPerTexel(const TextureImage& image) {
  const int32_t id = image.format ? image.format->formatId : -1;
  const FormatInfo* info = id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
  return info ? info->bytesPerPixel : 0;
}

/// Every level of every face gives up its storage; the texture's GPU
/// memory goes with the last.
void releaseEveryEglTextureLevel(GlContext* ctx, TextureObject* texture) {
  if (!texture->storage)
    return;
  // The level masks hold 32 levels.
  const uint32_t levels = std::min<uint32_t>(ctx->info.limits.textureLevelCount, 32);
  for (uint32_t f = 0; f < texture->faceCount; ++f)
    for (uint32_t n = 0; n < levels; ++n)
      releaseTextureLevel(ctx, texture, f, n);
}

/// The image's own buffer wrapped, or the shared buffer it names opened at
/// the level's size.
KernelBuffer* openEglImageBuffer(KernelDevice& device, const EglImageRecord& image, const TextureImage& level,
                                 uint32_t bytesPerTexel) {
  if (image.buffer)
    return wrapKernelBuffer(device, *image.buffer, nullptr);
  const SharedHandle handle = {image.sharedName, image.sharedByDescriptor ? 1u : 0u};
  return openSharedSurface(device, handle, uint32_t(level.width), uint32_t(level.height), bytesPerTexel * 8,
                           HvqFormat(planarOpenFormat(image.planeLayout)));
}

/// The level's place in the buffer from the image's plane description:
/// its row pitch (the buffer's layout takes it too) and its slice offsets,
/// or one slice at the description's data offset.
bool placeLevelFromPlane(KernelBuffer& buffer, TextureImage& level, const ExternalPlaneDesc& plane) {
  ImageLayout& layout = level.subresourceLayout;
  const uint32_t slices = plane.sliceCount > 0 && plane.slices ? plane.sliceCount : 1;
  if (!resizeOffsetTable(layout, slices))
    return false;
  if (plane.sliceCount > 0 && plane.slices) {
    std::memcpy(layout.entries, plane.slices, size_t(slices) * sizeof(ImageOffsetEntry));
  } else {
    const ImageOffsetEntry entry = {plane.dataOffset, plane.dataOffset, 0, 0};
    std::memcpy(layout.entries, &entry, sizeof(entry));
  }
  layout.pitch = plane.rowPitch;
  layout.slicePitch = 0;
  // The wrap starts as a copy of the whole source's layout; the sampler
  // is to see one image of the level's size and the plane's pitch.
  if (HvqResourceInfo* info = buffer.resourceInfo) {
    setPitch(*info, plane.rowPitch);
    setBaseWidth(*info, uint64_t(level.width));
    setBaseHeight(*info, uint32_t(level.height));
    setMaxLod(*info, 0);
  }
  return true;
}

/// Where the GPU finds the placed level: entry 0's tile-aligned offset and
/// its position in that tile, turned from bytes into texels.
ImportedImagePlacement importedPlacementOf(const TextureImage& level, uint32_t bytesPerTexel) {
  const ImageLayout& layout = level.subresourceLayout;
  if (!layout.entries || layout.entryCount == 0 || bytesPerTexel == 0)
    return {};
  ImageOffsetEntry entry;
  std::memcpy(&entry, layout.entries, sizeof(entry));
  const bool compressed = level.format && level.format->compressedFormat;
  const uint32_t blockWidth = compressed ? level.format->blockWidth : 1;
  const uint32_t blockHeight = compressed ? level.format->blockHeight : 1;
  ImportedImagePlacement placement{};
  placement.placed = 1;
  placement.offset = entry.renderOffset;
  placement.x = entry.renderX / bytesPerTexel * blockWidth;
  placement.y = entry.renderY * blockHeight;
  return placement;
}

} // namespace

uint32_t eglExtraPlaneStateCount(uint32_t planeLayout) {
  return planeLayout < sizeof(kExtraPlaneStates) / sizeof(kExtraPlaneStates[0]) ? kExtraPlaneStates[planeLayout] : 0;
}

EglImageRecord eglImageRecordOf(const ExternalImageDesc& image) {
  EglImageRecord record = {};
  record.internalFormat = image.internalFormat;
  record.width = image.width;
  record.height = image.height;
  if (image.resource && image.resource->resourceInfo)
    record.eglImageWords[0] = uint32_t(getPitch(*image.resource->resourceInfo));
  record.planeLayout = image.planeLayout;
  record.format = image.descriptor;
  record.buffer = image.resource;
  record.sharedName = image.handle;
  record.sharedByDescriptor = image.handleKind != 0;
  record.hasPlane = image.hasPlane;
  record.plane = image.plane;
  return record;
}

bool eglPlaneFitsBuffer(const ExternalPlaneDesc& plane, uint32_t width, uint32_t rows, uint32_t bytesPerTexel,
                        uint64_t bufferSize) {
  if (uint64_t(plane.rowPitch) < uint64_t(width) * bytesPerTexel)
    return false;
  const uint64_t extent = uint64_t(plane.rowPitch) * rows;
  const auto fits = [&](uint64_t offset) { return offset <= bufferSize && extent <= bufferSize - offset; };
  if (plane.sliceCount == 0 || !plane.slices)
    return fits(plane.dataOffset);
  for (uint32_t i = 0; i < plane.sliceCount; ++i) {
    ImageOffsetEntry entry;
    std::memcpy(&entry, static_cast<const uint8_t*>(plane.slices) + size_t(i) * sizeof(entry), sizeof(entry));
    if (!fits(entry.lockOffset) || !fits(entry.renderOffset))
      return false;
  }
  return true;
}

void describeImageLevelZero(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, const EglImageRecord& image) {
  TextureImage& current = *textureImage(texture, 0, 0);
  const TextureImage level = describedLevel(current, image);
  texture->setFormats(image.format, nullptr);
  if (texture->adoptImageSize(ctx, level))
    texture->faces[0].verifiedLevelMask |= 1u;
  current = level;
  texture->invalidateState(ctx, kInvalidateCompleteness);
  resetCompleteness(ctx, texture, targetIndex);
}

void bindEglImageToTexture(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level,
                           const EglImageRecord& image) {
  releaseEveryEglTextureLevel(ctx, texture);
  texture->changeCount++;
  TextureImage& bound = *textureImage(texture, face, level);
  texture->allocatedWidth = bound.width;
  texture->allocatedHeight = bound.height;
  texture->allocatedDepth = bound.depth;
  texture->allocatedInternalFormat = bound.internalFormat;
  const uint32_t bytesPerTexel = eglBytesPerTexel(bound);
  texture->invalidateState(ctx, kInvalidateHardwareState);
  if (!takesEglImages(texture->targetIndex) || !texture->storage || !ctx->kernelDevice)
    return;
  auto* resource = new (std::nothrow) resources::ImageResource;
  if (!resource)
    return;
  resource->kernelBuffer = openEglImageBuffer(*ctx->kernelDevice, image, bound, bytesPerTexel);
  const uint32_t rows = uint32_t(bound.heightBlocks > 0 ? bound.heightBlocks : 0);
  const uint32_t width = uint32_t(bound.widthBlocks > 0 ? bound.widthBlocks : 0);
  const bool placed =
      resource->kernelBuffer &&
      (image.hasPlane ? eglPlaneFitsBuffer(image.plane, width, rows, bytesPerTexel,
                                           getBufferSize(*resource->kernelBuffer)) &&
                            placeLevelFromPlane(*resource->kernelBuffer, bound, image.plane)
                      : true);
  if (!placed) {
    GpuResource* holder = resource;
    resource->dispose(nullptr, holder);
    return;
  }
  TextureStorage& storage = *texture->storage;
  storage.resource = resource;
  texture->storageLevels = 1;
  if (!image.hasPlane && !placeTextureImages(*resource, *texture)) {
    storage.resource = nullptr;
    GpuResource* holder = resource;
    resource->dispose(nullptr, holder);
    return;
  }
  if (image.hasPlane)
    storage.importedPlacement = importedPlacementOf(bound, bytesPerTexel);
  bound.activeLayout = &bound.subresourceLayout;
  texture->faces[face].allocatedLevelMask |= 1u << level;
}

namespace {

/// What became of an image bound at a target index.
enum class EglTargetResult { Bound, NoTexture, OutOfMemory };

/// Level 0 of the texture bound at \p targetIndex on the active unit
/// becomes \p image; nothing changes when the unit has no mutable texture
/// there or the plane states cannot be had.
EglTargetResult bindImageAtTargetIndex(GlContext* ctx, uint32_t targetIndex, const EglImageRecord& image) {
  TextureObject* texture = ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[targetIndex];
  if (!texture || texture->immutable)
    return EglTargetResult::NoTexture;
  // The plane states come first, so that a failed allocation leaves the
  // texture as it was.
  void* extraStates = nullptr;
  if (const uint32_t count = eglExtraPlaneStateCount(image.planeLayout)) {
    extraStates = allocateAlignedBlock(size_t(count) * kEglPlaneStateBytes);
    if (!extraStates)
      return EglTargetResult::OutOfMemory;
  }
  describeImageLevelZero(ctx, texture, targetIndex, image);
  texture->eglImageWords[0] = image.eglImageWords[0];
  texture->eglImageWords[1] = image.eglImageWords[1];
  texture->eglPlaneLayout = image.planeLayout;
  texture->eglLayoutParam = image.layoutParam;
  texture->eglOwner = texture;
  freeAlignedBlock(texture->eglExtraStates);
  texture->eglExtraStates = extraStates;
  bindEglImageToTexture(ctx, texture, 0, 0, image);
  if (texture->storage && texture->storage->resource)
    flagTextureUsedAsDrawAttachment(ctx, texture->name);
  return EglTargetResult::Bound;
}

/// bindImageAtTargetIndex under the texture table's lock, with its
/// refusals recorded.
void bindImageAtTarget(GlContext* ctx, uint32_t targetIndex, const EglImageRecord& image) {
  NameTableLock lock(ctx->textureTable);
  switch (bindImageAtTargetIndex(ctx, targetIndex, image)) {
  case EglTargetResult::NoTexture:
    recordGlError(ctx, GL_INVALID_OPERATION);
    break;
  case EglTargetResult::OutOfMemory:
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    break;
  case EglTargetResult::Bound:
    break;
  }
}

} // namespace

void eglImageTargetTexture(GlContext* ctx, GLenum target, const EglImageRecord& image) {
  if (target == GL_TEXTURE_2D)
    bindImageAtTarget(ctx, TextureTarget2D, image);
  else if (target == kGlTextureExternal)
    bindImageAtTarget(ctx, TextureTargetExternal, image);
  else
    recordGlError(ctx, GL_INVALID_ENUM);
}

void bindImageToBoundTexture(GlContext* ctx, GLenum target, const EglImageRecord& image) {
  for (const EglBindableTarget& row : kEglBindableTargets) {
    if (row.target == target) {
      bindImageAtTarget(ctx, row.index, image);
      return;
    }
  }
  recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glEGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  ExternalImageDesc found = {};
  if (uint32_t error = lookupExternalEglImage(image, found)) {
    recordGlError(ctx, error);
    return;
  }
  eglImageTargetTexture(ctx, target, eglImageRecordOf(found));
}

void APIENTRY glEGLImageResolveZAREL(GLenum, GLeglImageOES) {
  if (GlContext* ctx = getLiveCurrentContext())
    recordGlError(ctx, GL_INVALID_OPERATION);
}

} // namespace qa
