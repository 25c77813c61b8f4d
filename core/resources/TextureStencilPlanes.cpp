// The copies between a depth-stencil texture's texels and the allocations
// beside them, and those allocations of multisample textures.
#include "core/resources/TextureStencilPlanes.h"

#include "core/context/GlContext.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceLookup.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/SharingPacks.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kStencilBitsPerPixel = 8;
constexpr uint32_t kFloatDepthBitsPerPixel = 32;

GpuContextState* stencilPlaneGpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

const HvqResourceInfo* besideLayoutOf(const GpuResource* resource) {
  return resource && resource->kernelBuffer ? resource->kernelBuffer->resourceInfo : nullptr;
}

bool hasDepthAndStencil(const TextureObject& texture) {
  return texture.format && texture.format->depthBits && texture.format->stencilBits;
}

bool splitStencilPlane(const TextureObject& texture) {
  const TextureStorage* storage = texture.storage;
  return storage && !storage->resource && storage->planes[0] && storage->planes[1] && storage->splitDepthStencil();
}

/// Where one layer of one side's samples lie in its mapping: the first
/// row and byte of sample 0, the pitch and tiling, and how the samples
/// are placed: side by side in blocks of blockWidth x blockHeight texels,
/// or each in rows of its own sampleRows apart.
struct PlacedRows {
  uint8_t* base;
  int64_t pitch;
  uint8_t tiling;
  int64_t firstRow;
  int64_t byteX;
  uint32_t blockWidth = 1, blockHeight = 1;
  int64_t sampleRows = 0;
};

/// A side at \p place of a mapping; a surface without a pitch (one
/// dimension) is one linear row at its place.
PlacedRows sideAt(uint8_t* base, uint64_t place, uint32_t pitch, uint8_t tiling, int64_t rowBytes) {
  if (pitch == 0)
    return {base, std::max<int64_t>(rowBytes, 1), kMappedLinear, 0, int64_t(place)};
  return {base, int64_t(pitch), tiling, int64_t(place / pitch), int64_t(place % pitch)};
}

/// How the texels of a multisample resource place their samples: side by
/// side for depth (and stencil) layouts, else a slice each.
void placeTexelSamples(const HvqResourceInfo& info, uint32_t samples, PlacedRows& side) {
  if (samples <= 1)
    return;
  HvqResourceFlags flags{};
  getResourceFlags(flags, info);
  if (flags.has(HvqFlag::depthSurface) || flags.has(HvqFlag::separateStencil)) {
    side.blockWidth = samples <= 4 ? 2 : 4;
    side.blockHeight = samples / side.blockWidth;
    return;
  }
  side.sampleRows = int64_t(getArrayPitch(info));
}

/// The byte of a depth-stencil texel that holds its stencil: after 24
/// bits of depth, or after a 32-bit float depth.
uint32_t stencilByteOfTexel(const PixelFormatDescriptor& format) { return format.depthBits == 32 ? 4u : 3u; }

/// The face \p image belongs to in \p texture (0 when not found).
uint32_t faceOfImage(TextureObject& texture, const TextureImage& image) {
  for (uint32_t f = 0; f < texture.faceCount; ++f)
    if (image.level >= 0 && textureImage(&texture, f, uint32_t(image.level)) == &image)
      return f;
  return 0;
}

/// The row sample \p sample of texel row \p y lies in on a side, and the
/// step and first texel of that sample along it.
struct SampleRow {
  int64_t row;
  uint32_t step;
  uint32_t first;
};

SampleRow sampleRowOf(const PlacedRows& side, uint32_t sample, uint32_t y) {
  if (side.blockWidth > 1)
    return {side.firstRow + int64_t(y) * side.blockHeight + sample / side.blockWidth, side.blockWidth,
            sample % side.blockWidth};
  return {side.firstRow + int64_t(sample) * side.sampleRows + y, 1, 0};
}

/// What one copy moves: the texel size, where the part sits in a texel
/// and how wide it is (the allocation's texels are that wide), the
/// image's width and the two staging rows.
struct PartCopyRows {
  uint32_t width;
  uint32_t texelBytes;
  uint32_t partOffset;
  uint32_t partBytes;
  uint8_t* texels;
  uint8_t* parts;
};

/// Sample \p sample of texel row \p y moved between the two sides.
void copyPartSampleRow(const PlacedRows& level, const PlacedRows& beside, uint32_t sample, uint32_t y,
                       const PartCopyRows& rows, BesideTexelsCopy direction) {
  const SampleRow texelRow = sampleRowOf(level, sample, y);
  const SampleRow partRow = sampleRowOf(beside, sample, y);
  const int64_t texelSpan = int64_t(rows.width) * texelRow.step * rows.texelBytes;
  const int64_t partSpan = int64_t(rows.width) * partRow.step * rows.partBytes;
  copySurfaceSpan(level.base, level.pitch, level.tiling, texelRow.row, level.byteX, texelSpan, rows.texels, false);
  copySurfaceSpan(beside.base, beside.pitch, beside.tiling, partRow.row, beside.byteX, partSpan, rows.parts, false);
  for (uint32_t x = 0; x < rows.width; ++x) {
    uint8_t* texel = rows.texels + (size_t(x) * texelRow.step + texelRow.first) * rows.texelBytes + rows.partOffset;
    uint8_t* part = rows.parts + (size_t(x) * partRow.step + partRow.first) * rows.partBytes;
    if (direction == BesideTexelsCopy::IntoTexels)
      std::memcpy(texel, part, rows.partBytes);
    else
      std::memcpy(part, texel, rows.partBytes);
  }
  if (direction == BesideTexelsCopy::IntoTexels)
    copySurfaceSpan(level.base, level.pitch, level.tiling, texelRow.row, level.byteX, texelSpan, rows.texels, true);
  else
    copySurfaceSpan(beside.base, beside.pitch, beside.tiling, partRow.row, beside.byteX, partSpan, rows.parts, true);
}

/// One allocation beside a texture's texels: which part of each texel it
/// keeps and how its samples lie (side by side, as a depth buffer lays
/// them, or a slice each, as a stencil buffer does). A split storage's
/// stencil and float depth planes are placed level by level as the
/// texels are, and told of the copies through their trackings.
struct BesideAllocation {
  GpuResource* resource;
  uint32_t partOffset;
  uint32_t partBytes;
  bool samplesSideBySide;
  SurfRes* splitPlane;
};

/// Where layer \p layer of the image lies in the allocation.
bool besideSideOf(const TextureObject& texture, const BesideAllocation& beside, const HvqResourceInfo& info,
                  uint32_t face, uint32_t level, uint32_t layer, uint8_t* base, uint32_t width, uint32_t samples,
                  PlacedRows& out) {
  const uint8_t tiling = mappedTilingOf(getTilingMode(info));
  const int64_t rowBytes = int64_t(width) * beside.partBytes;
  if (beside.splitPlane) {
    uint64_t place = 0;
    uint32_t pitch = 0;
    if (!placeImageLayerIn(*beside.resource, texture, face, level, layer, place, pitch))
      return false;
    out = sideAt(base, place, pitch, tiling, rowBytes);
    return true;
  }
  out = sideAt(base, 0, uint32_t(getPitch(info)), tiling, rowBytes);
  // Each layer is a slice of the allocation; samples a slice each take
  // that many slices a layer.
  const int64_t slice = int64_t(getArrayPitch(info));
  if (samples > 1 && beside.samplesSideBySide) {
    out.blockWidth = samples <= 4 ? 2 : 4;
    out.blockHeight = samples / out.blockWidth;
    out.firstRow = int64_t(layer) * slice;
  } else {
    out.sampleRows = slice;
    out.firstRow = int64_t(layer) * std::max<uint32_t>(samples, 1) * slice;
  }
  return true;
}

/// The allocations beside \p texture's texels: at most its stencil
/// allocation and its depth copy or float depth plane.
uint32_t besideAllocationsOf(const TextureObject& texture, BesideAllocation (&out)[2]) {
  uint32_t count = 0;
  const TextureStorage* storage = texture.storage;
  const bool split = splitStencilPlane(texture);
  if (GpuResource* stencil = textureStencilAllocation(texture))
    out[count++] = {stencil, stencilByteOfTexel(*texture.format), 1, false, split ? storage->planes[1] : nullptr};
  if (storage && storage->resource && storage->depthCopy)
    out[count++] = {storage->depthCopy, 0, 4, true, nullptr};
  if (split && storage->floatDepthPlane && storage->floatDepthPlane->binding.altResource())
    out[count++] = {storage->floatDepthPlane->binding.altResource(), 0, 4, false, storage->floatDepthPlane};
  return count;
}

/// Copies one allocation's part of every layer and sample of \p image.
bool copyBesideAllocation(GlContext* ctx, TextureObject& texture, const TextureImage& image, uint8_t* levelBase,
                          uint8_t levelTiling, const BesideAllocation& beside, BesideTexelsCopy direction) {
  const ImageLayout& layout = image.subresourceLayout;
  const HvqResourceInfo* info = besideLayoutOf(beside.resource);
  const HvqResourceInfo* texelInfo = beside.splitPlane ? nullptr : besideLayoutOf(texture.storage->resource);
  if (!info)
    return false;
  const uint32_t width = uint32_t(image.width);
  const uint32_t height = uint32_t(std::max(image.height, 1));
  const uint32_t samples = uint32_t(std::max(texture.samples, 1));
  const uint32_t texelBytes = std::max(image.format->bitsPerPixel / 8u, 1u);
  if (beside.partOffset + beside.partBytes > texelBytes)
    return true;
  const uint32_t face = faceOfImage(texture, image);
  const uint32_t access = direction == BesideTexelsCopy::IntoTexels ? MapRead : MapWaitGpu;
  auto* besideBase =
      static_cast<uint8_t*>(resources::lockResource(*beside.resource, stencilPlaneGpuOf(ctx), access, nullptr));
  if (!besideBase)
    return false;
  SurfRes* tracking = beside.splitPlane;
  if (tracking && direction == BesideTexelsCopy::IntoTexels)
    tracking->notifyRead();
  else if (tracking)
    tracking->notifyReadWrite();
  const uint32_t widest = samples > 1 ? (samples <= 4 ? 2u : 4u) : 1u;
  std::unique_ptr<uint8_t[]> texels(new (std::nothrow) uint8_t[size_t(width) * widest * texelBytes]);
  std::unique_ptr<uint8_t[]> parts(new (std::nothrow) uint8_t[size_t(width) * widest * beside.partBytes]);
  bool copied = texels && parts;
  const PartCopyRows rows{width, texelBytes, beside.partOffset, beside.partBytes, texels.get(), parts.get()};
  for (uint32_t layer = 0; copied && layer < layout.entryCount; ++layer) {
    PlacedRows besideSide{};
    if (!besideSideOf(texture, beside, *info, face, uint32_t(image.level), layer, besideBase, width, samples,
                      besideSide)) {
      copied = false;
      break;
    }
    PlacedRows level = sideAt(levelBase, offsetEntry(layout, layer).lockOffset, layout.pitch, levelTiling,
                               int64_t(width) * texelBytes);
    if (texelInfo)
      placeTexelSamples(*texelInfo, samples, level);
    for (uint32_t sample = 0; sample < samples; ++sample)
      for (uint32_t y = 0; y < height; ++y)
        copyPartSampleRow(level, besideSide, sample, y, rows, direction);
  }
  resources::unlockResource(*beside.resource);
  if (tracking && direction == BesideTexelsCopy::OutOfTexels) {
    const SurfaceAccessContext surfaceAccess = surfaceAccessContext(ctx);
    tracking->notifyOverwrite(&surfaceAccess, nullptr);
  }
  return copied;
}

/// A new allocation of the texture's base size, layers and samples,
/// filled from the texels; null (nothing kept) when it cannot be made or
/// filled.
GpuResource* makeBesideAllocation(GlContext* ctx, TextureObject& texture, uint32_t usage, uint32_t bitsPerPixel,
                                  GpuResource*& slot) {
  const TextureImage* base = textureImage(&texture, 0, 0);
  KernelBuffer* packed = texture.storage->resource->kernelBuffer;
  if (!base || !packed || base->width <= 0 || base->height <= 0)
    return nullptr;
  const uint32_t layers = texture.targetIndex == TextureTarget2DMultisampleArray ? uint32_t(std::max(base->depth, 1))
                                                                                 : 1u;
  slot = createLayeredSurfaceResource(packed->device, usage, uint32_t(base->width), uint32_t(base->height),
                                      bitsPerPixel, uint32_t(texture.samples), layers);
  if (slot && !syncSeparateDepthStencil(ctx, texture, BesideTexelsCopy::OutOfTexels)) {
    destroySurfaceResource(slot);
    slot = nullptr;
  }
  return slot;
}

/// The buffer the passes fill and the tracking whose layout it has.
struct SharedPackTarget {
  GpuResource& copy;
  SurfRes& texels;
};

/// The subresource a tracking's machine follows, as the encoders read it:
/// a face of a cube, or a layer of an array, as a layer of an array.
SurfaceSubresource packedSubresource(const SurfRes& plane, uint32_t id) {
  SurfaceSubresource sub{};
  sub.level = int32_t(id & kSubresourceLevelMask);
  sub.face = int32_t((id >> kSubresourceFaceShift) & kSubresourceFaceMask);
  sub.layer = int32_t((id >> kSubresourceLayerShift) & kSubresourceLayerMask);
  sub.depth = 1;
  sub.firstLayer = plane.faces > 1 ? uint32_t(sub.layer) * plane.faces + uint32_t(sub.face) : uint32_t(sub.layer);
  return sub;
}

/// One pass over the subresource \p id of \p plane: its values read
/// (with the access event of the pass) into their word of each texel of
/// the shared copy. False when a side cannot be described or the blit is
/// refused (no shader for the texture's samples and target among them).
bool packSharedPlane(GlContext* ctx, const SurfaceAccessContext& access, TextureObject& texture,
                     SharingPackPass pass, SurfRes& plane, const SharedPackTarget& target, uint32_t id) {
  const SurfaceSubresource sub = packedSubresource(plane, id);
  const bool stencilFlag = pass == SharingPackPass::Stencil && sharingPackStencilFlag(plane.path);
  const SharingPackViews views = sharingPackViews(pass, stencilFlag, &target.copy);
  TextureSurfaceFields fields{};
  fields.faceCount = texture.faceCount;
  fields.planes[0] = &plane;
  fields.selectedPlane = 0;
  fields.owner = &texture;
  SurfaceState source;
  GpuResource* sourceAllocation = nullptr;
  GpuResource* sourceAux = nullptr;
  const uint32_t described =
      pass == SharingPackPass::Depth
          ? prepareTextureForSamplingAndBuildSurface(access, fields, &sub, &views.source, source, sourceAllocation,
                                                     sourceAux)
          : prepareTextureForReadWriteAndBuildSurface(access, fields, &sub, &views.source, source, sourceAllocation,
                                                      sourceAux);
  if (!described || !sourceAllocation || !sourceAllocation->kernelBuffer)
    return false;
  SurfaceState destination;
  encodeSurfaceState(*access.indirectState, false, kSurfaceModeRender, target.texels.cachedAuxDesc(), &sub,
                     &views.destination, destination);
  if (destination.get(SurfaceField::SurfaceType) == kSurfaceTypeNull)
    return false;
  const int32_t shader = sharingPackShader(pass, uint32_t(texture.samples), texture.targetIndex, stencilFlag);
  if (shader < 0)
    return false;
  // The stencil is read past its aux, which holds none.
  KernelBuffer* sourceAuxBuffer = pass == SharingPackPass::Depth && sourceAux ? sourceAux->kernelBuffer : nullptr;
  const BlitTransform vertices = sharingPackVertices(source, destination, uint32_t(sub.level));
  return executeInternalBlit(ctx, sourceAllocation->kernelBuffer, sourceAuxBuffer, &source, nullptr, nullptr,
                             target.copy.kernelBuffer, nullptr, &destination, nullptr, nullptr, vertices,
                             views.disableAlpha, views.disableRed, views.disableGreen, views.disableBlue, GL_NEAREST,
                             nullptr, uint32_t(shader), nullptr, 0, false, false, 1, nullptr);
}

} // namespace

GpuResource* textureStencilAllocation(const TextureObject& texture) {
  if (!hasDepthAndStencil(texture) || !texture.storage)
    return nullptr;
  if (splitStencilPlane(texture))
    return texture.storage->planes[1]->binding.altResource();
  return texture.storage->resource ? texture.storage->separateStencil : nullptr;
}

bool ensureSeparateDepthStencil(GlContext* ctx, TextureObject& texture) {
  TextureStorage* storage = texture.storage;
  if (!storage || !storage->resource || !hasDepthAndStencil(texture) || texture.samples < 2 ||
      (texture.targetIndex != TextureTarget2DMultisample && texture.targetIndex != TextureTarget2DMultisampleArray))
    return true;
  bool made = true;
  if (!storage->separateStencil)
    made = makeBesideAllocation(ctx, texture, kSurfaceUsageStencil, kStencilBitsPerPixel, storage->separateStencil);
  const bool floatDepth = texture.format->depthBits == 32;
  if (floatDepth && !storage->depthCopy)
    made = makeBesideAllocation(ctx, texture, kSurfaceUsageDepth, kFloatDepthBitsPerPixel, storage->depthCopy) &&
           made;
  return made;
}

bool copyStencilPlane(GlContext* ctx, TextureObject& texture, const TextureImage& image, uint8_t* levelBase,
                      uint8_t levelTiling, BesideTexelsCopy direction) {
  if (!levelBase || image.level < 0 || !image.format || image.width <= 0 || image.subresourceLayout.entryCount == 0)
    return true;
  BesideAllocation beside[2];
  const uint32_t count = besideAllocationsOf(texture, beside);
  bool copied = true;
  for (uint32_t i = 0; i < count; ++i)
    copied = copyBesideAllocation(ctx, texture, image, levelBase, levelTiling, beside[i], direction) && copied;
  return copied;
}

bool packDepthStencilForSharing(GlContext* ctx, TextureObject& texture, GpuResource& copy) {
  TextureStorage* storage = texture.storage;
  if (!hasDepthAndStencil(texture) || !splitStencilPlane(texture) || !storage->floatDepthPlane)
    return true;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  if (!access.indirectState || !copy.kernelBuffer)
    return false;
  // The copy has the layout of the texels plane 0 keeps, so each pass
  // describes it as that plane's subresource.
  SurfRes& texels = *storage->planes[0];
  SurfRes& depth = *storage->floatDepthPlane;
  SurfRes& stencil = *storage->planes[1];
  const SharedPackTarget target{copy, texels};
  for (uint32_t i = 0; i < depth.machineCount; ++i)
    if (!packSharedPlane(ctx, access, texture, SharingPackPass::Depth, depth, target, depth.machines[i].id))
      return false;
  for (uint32_t i = 0; i < stencil.machineCount; ++i)
    if (!packSharedPlane(ctx, access, texture, SharingPackPass::Stencil, stencil, target, stencil.machines[i].id))
      return false;
  return true;
}

bool syncSeparateDepthStencil(GlContext* ctx, TextureObject& texture, BesideTexelsCopy direction) {
  TextureStorage* storage = texture.storage;
  TextureImage* image = textureImage(&texture, 0, 0);
  if (!storage || !storage->resource || (!storage->separateStencil && !storage->depthCopy) || !image)
    return true;
  GpuResource& packed = *storage->resource;
  const uint32_t access = direction == BesideTexelsCopy::IntoTexels ? MapWaitGpu : MapRead;
  auto* base = static_cast<uint8_t*>(resources::lockResource(packed, stencilPlaneGpuOf(ctx), access, nullptr));
  if (!base)
    return false;
  const bool copied =
      copyStencilPlane(ctx, texture, *image, base, resources::mappedTilingOfResource(packed), direction);
  resources::unlockResource(packed);
  return copied;
}

} // namespace qa
