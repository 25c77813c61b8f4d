// The texture clear core: the value packed once, drawn into the region by
// the GPU where it can, else replicated into every stored texel of the
// region on the CPU, in the level's system-memory copy or in the storage's
// memory.
#include "core/resources/AttachmentResolves.h"
#include "core/resources/TextureClear.h"

#include "core/context/GlContext.h"
#include "core/pixel/RowCopy.h"
#include "core/pixel/SoftwareConverter.h"
#include "core/resources/ClearValue.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureClearOnGpu.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace qa {
namespace {

GpuContextState* hardwareOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The image and layer z of a region addresses.
struct ClearTarget {
  uint32_t face;
  uint32_t layer;
};

ClearTarget targetOf(const TextureObject& texture, int32_t z) {
  if (texture.targetIndex == TextureTargetCubeMap)
    return {uint32_t(z), 0};
  return {0, uint32_t(z)};
}

bool levelInCopy(const TextureImage& image) {
  return image.activeLayout == &image.placement && image.placement.dataBlock;
}

/// The bytes one stored texel of the image takes: its layout's, else the
/// packed value's.
uint32_t storedTexelBytes(const TextureImage& image, uint32_t packedBytes) {
  const FormatInfo* info = image.format && image.format->formatId >= 0
                               ? lookupFormatInfo(uint32_t(image.format->formatId))
                               : nullptr;
  return info && info->bytesPerPixel ? info->bytesPerPixel : packedBytes;
}

/// A region within the stored texels of a level.
struct StoredBox {
  int32_t x, y, z, width, height, depth;
};

/// One axis of a region clipped to [0, limit).
void clipSpan(int32_t& offset, int32_t& size, int32_t limit) {
  if (offset < 0) {
    size += offset;
    offset = 0;
  }
  size = std::min(size, limit - offset);
}

/// The region clipped to the stored image: a bordered level is named from
/// -border on, but its border texels are never stored. Along z a cube
/// map counts faces.
StoredBox clipToStoredImage(const TextureObject& texture, const TextureImage& image, int32_t x, int32_t y,
                            int32_t z, int32_t width, int32_t height, int32_t depth) {
  StoredBox box{x, y, z, width, height, depth};
  clipSpan(box.x, box.width, image.width);
  clipSpan(box.y, box.height, image.height);
  clipSpan(box.z, box.depth, texture.targetIndex == TextureTargetCubeMap ? int32_t(kMaxTextureFaces) : image.depth);
  return box;
}

/// One slice of a level in memory the CPU reaches: the mapping, its row
/// pitch and tiling (a SurfaceTiling), and where the slice's first texel
/// lies in it.
struct SliceMemory {
  uint8_t* base;
  int64_t pitch;
  uint8_t tiling;
  int64_t firstRow;
  int64_t byteX;
};

/// The slice at byte \p place of a mapping laid out as \p layout says.
SliceMemory sliceAt(uint8_t* base, const ImageLayout& layout, uint8_t tiling, uint64_t place) {
  const int64_t pitch = layout.pitch;
  if (pitch == 0)
    return {base, 0, kMappedLinear, 0, int64_t(place)};
  return {base, pitch, tiling, int64_t(place / uint64_t(pitch)), int64_t(place % uint64_t(pitch))};
}

/// Where the samples of a multisample level lie in its storage's memory:
/// each sample a slice of its own, \p sampleRows rows after the one before
/// (colour layouts); or, in a storage laid out for a depth or stencil
/// buffer, side by side within each slice, every texel a block of
/// blockWidth x blockHeight samples (sample i at column i % blockWidth,
/// row i / blockWidth of its block). A single-sampled level is one slice
/// of one-sample blocks.
struct SamplePlacement {
  uint32_t slices;
  int64_t sampleRows;
  int32_t blockWidth, blockHeight;
};

SamplePlacement samplePlacementOf(const GpuResource* resource) {
  const HvqResourceInfo* info = resource ? resourceInfoOf(resource) : nullptr;
  const uint32_t samples = info ? getNumSamples(*info) : 1;
  if (samples <= 1)
    return {1, 0, 1, 1};
  HvqResourceFlags flags{};
  getResourceFlags(flags, *info);
  if (flags.has(HvqFlag::depthSurface) || flags.has(HvqFlag::separateStencil)) {
    const int32_t blockWidth = samples <= 4 ? 2 : 4;
    return {1, 0, blockWidth, int32_t(samples) / blockWidth};
  }
  return {samples, int64_t(getArrayPitch(*info)), 1, 1};
}

/// The texels of a box's samples in the slice that holds them: the box
/// itself for samples in slices of their own, its blocks for samples side
/// by side.
StoredBox sampleTexelsOf(const StoredBox& box, const SamplePlacement& samples) {
  return {box.x * samples.blockWidth,     box.y * samples.blockHeight, box.z, box.width * samples.blockWidth,
          box.height * samples.blockHeight, box.depth};
}

/// Writes the value's \p valueBytes bytes into every texel of the box's
/// rows of one slice, texels \p step bytes apart, through \p row (the
/// box's width of texels): a value narrower than the texel keeps the
/// texel's other bytes.
void fillBox(const SliceMemory& slice, uint32_t step, uint32_t valueBytes, const uint8_t* value, const StoredBox& box,
             uint8_t* row) {
  const int64_t rowBytes = int64_t(box.width) * step;
  const int64_t byteX = slice.byteX + int64_t(box.x) * step;
  const bool keepsBytes = valueBytes < step;
  if (!keepsBytes)
    for (int32_t column = 0; column < box.width; ++column)
      std::memcpy(row + uint64_t(column) * step, value, valueBytes);
  for (int32_t r = 0; r < box.height; ++r) {
    const int64_t at = slice.firstRow + box.y + r;
    if (keepsBytes) {
      copySurfaceSpan(slice.base, slice.pitch, slice.tiling, at, byteX, rowBytes, row, false);
      for (int32_t column = 0; column < box.width; ++column)
        std::memcpy(row + uint64_t(column) * step, value, valueBytes);
    }
    copySurfaceSpan(slice.base, slice.pitch, slice.tiling, at, byteX, rowBytes, row, true);
  }
}

/// The GPU stores whole texels: only a value that fills the storage's
/// texel is drawn, so that no byte the CPU path would keep is written. A
/// depth-only texel wider than its depth (24 bits in 32) is the exception:
/// the constant-depth draw writes it as the depth buffer does, and its
/// other bits are padding that nothing reads.
bool fillsStoredTexel(const TextureObject& texture, const TextureImage& image, uint32_t packedBytes) {
  const HvqResourceInfo* info = texture.storage ? resourceInfoOf(texture.storage->wholeResource()) : nullptr;
  if (!info)
    return false;
  const uint32_t storedBits = uint32_t(getBitsPerPixel(*info));
  if (storedBits == packedBytes * 8)
    return true;
  const PixelFormatDescriptor* format = image.format;
  return format && format->depthBits != 0 && format->stencilBits == 0 && format->blockWidth == 0 &&
         storedBits > packedBytes * 8;
}

/// The sized form of each unsized colour format whose texels a clear can
/// pack.
struct UnsizedClearForm {
  GLenum unsized;
  GLenum sized;
};
constexpr UnsizedClearForm kUnsizedClearForms[] = {
    {GL_RED, GL_R8},
    {GL_RG, GL_RG8},
    {GL_RGB, GL_RGB8},
    {GL_RGBA, GL_RGBA8},
};

/// The internal format a clear value is packed into: the texture's own when
/// it is sized; for an unsized one, its sized form when the image stores
/// that form's texels (an unsized format names no texel to pack, and the
/// clear would write nothing while reporting success).
GLenum clearPackFormat(const GlContext& ctx, const TextureObject& texture, const TextureImage& image) {
  const GLenum own = texture.internalFormat;
  if (clearTexelBytes(own) != 0 || !image.format)
    return own;
  for (const UnsizedClearForm& form : kUnsizedClearForms)
    if (form.unsized == own &&
        choosePixelFormatForTexture(ctx, form.sized, FormatClassNone, TypeNone, false, nullptr) == image.format)
      return form.sized;
  return own;
}

/// The texel of a stored layout the clear packer has no row for (sRGB,
/// signed-normalized, packed, shared-exponent, luminance and alpha layouts
/// among them): the client pixel taken into the stored layout by the
/// converter the uploads use, so that the clear stores what an upload of
/// that pixel would. Zeros without data. The texel's bytes; 0, nothing
/// written, for a layout without whole texels of at most the value's room
/// or a pair the converter cannot convert.
uint32_t convertClearTexel(const TextureImage& image, uint32_t format, uint32_t type, const void* data,
                           uint8_t (&texel)[kClearValueBytes]) {
  const int32_t stored = image.format ? image.format->formatId : -1;
  const FormatInfo* storedInfo = stored >= 0 ? lookupFormatInfo(uint32_t(stored)) : nullptr;
  if (!storedInfo || storedInfo->bytesPerPixel == 0 || storedInfo->bytesPerPixel > kClearValueBytes)
    return 0;
  if (!data)
    return storedInfo->bytesPerPixel;
  const FormatId client = clientLayoutId(format & 0xFF, type & 0xFF);
  const FormatInfo* clientInfo = client != kNoFormatId ? lookupFormatInfo(client) : nullptr;
  if (!clientInfo || clientInfo->bytesPerPixel == 0)
    return 0;
  PixelConvImage from{};
  from.format = int16_t(client);
  from.width = from.height = 1;
  from.rowStride = from.pixelStride = int32_t(clientInfo->bytesPerPixel);
  from.data = const_cast<void*>(data);
  PixelConvImage to{};
  to.format = int16_t(stored);
  to.width = to.height = 1;
  to.rowStride = to.pixelStride = int32_t(storedInfo->bytesPerPixel);
  to.data = texel;
  return convertImageByPixels(from, to, false) ? storedInfo->bytesPerPixel : 0;
}

/// A depth-stencil clear value packs as a depth word and a stencil word.
/// Texels that keep both in four bytes (the 24-bit depth in the low bits,
/// the stencil in the high byte, as a stencil view and the copies to and
/// from a split storage's stencil plane read it) take the two folded into
/// that texel; written as they stand, the depth word would fill the texel
/// and the stencil would be lost. The value's bytes afterwards.
uint32_t foldDepthStencilPair(const TextureImage& image, uint32_t bytes, uint8_t (&texel)[kClearValueBytes]) {
  const PixelFormatDescriptor* format = image.format;
  if (!format || format->depthBits != 24 || format->stencilBits != 8 || bytes != 8 ||
      storedTexelBytes(image, bytes) != 4)
    return bytes;
  uint32_t depth = 0, stencil = 0;
  std::memcpy(&depth, texel, 4);
  std::memcpy(&stencil, texel + 4, 4);
  const uint32_t word = (depth & 0xFFFFFFu) | (stencil & 0xFFu) << 24;
  std::memcpy(texel, &word, 4);
  std::memset(texel + 4, 0, 4);
  return 4;
}

/// The normalized formats whose clear value integer data gives as the
/// fraction of their field maximum, and the bits of each field.
struct NormalizedFromIntegerForm {
  GLenum internalFormat;
  uint32_t bits;
};
constexpr NormalizedFromIntegerForm kNormalizedFromIntegerForms[] = {
    {GL_RGBA8, 8}, {GL_RGBA16, 16}, {GL_R8, 8}, {GL_R16, 16}, {GL_RG8, 8}, {GL_RG16, 16},
};

bool isIntegerFormatKind(uint32_t format) {
  const uint32_t code = format & 0xFF;
  return code >= FormatClassRgbaInteger && code <= FormatClassBgrInteger;
}

/// Integer data for one of the normalized formats above: each component,
/// read as an unsigned integer, becomes the float of itself over the
/// field's maximum (2^bits - 1), packed as float data would be. False,
/// with nothing written, for another pair.
bool packIntegerAsNormalized(uint32_t format, uint32_t type, GLenum packFormat, const void* data,
                             uint8_t (&texel)[kClearValueBytes]) {
  if (!isIntegerFormatKind(format))
    return false;
  for (const NormalizedFromIntegerForm& form : kNormalizedFromIntegerForms) {
    if (form.internalFormat != packFormat)
      continue;
    ClearComponents words{};
    packClearValue(format, type, GL_RGBA32UI, words.u, data);
    const float maximum = float((1u << form.bits) - 1);
    float fractions[4];
    for (uint32_t c = 0; c < 4; ++c)
      fractions[c] = float(words.u[c]) / maximum;
    packClearValue(FormatClassRgba, TypeFloat, packFormat, texel, fractions);
    return true;
  }
  return false;
}

/// The box drawn on the GPU.
bool clearBoxOnGpu(GlContext* ctx, TextureObject* texture, const TextureImage& image, uint32_t level,
                   const StoredBox& box, const uint8_t (&texel)[kClearValueBytes], uint32_t packedBytes) {
  if (!fillsStoredTexel(*texture, image, packedBytes))
    return false;
  return clearTextureRegionOnGpu(ctx, texture, box.width, box.height, box.depth, level, box.x, box.y, box.z, texel);
}

} // namespace

bool clearTextureImageCommon(GlContext* ctx, TextureObject* texture, uint32_t level, int32_t x, int32_t y,
                             int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t format,
                             uint32_t type, const void* data) {
  resolveTextureFastClears(ctx, texture);
  resolveTextureDepthClears(ctx, texture);
  uint8_t texel[kClearValueBytes] = {};
  const TextureImage& first = *textureImage(texture, 0, level);
  const GLenum packFormat = clearPackFormat(*ctx, *texture, first);
  uint32_t bytes = clearTexelBytes(packFormat);
  if (bytes == 0)
    bytes = convertClearTexel(first, format, type, data, texel);
  else if (data && !packIntegerAsNormalized(format, type, packFormat, data, texel))
    packClearValue(format, type, packFormat, texel, data);
  bytes = foldDepthStencilPair(first, bytes, texel);
  const StoredBox box = clipToStoredImage(*texture, first, x, y, z, width, height, depth);
  if (bytes == 0 || box.width <= 0 || box.height <= 0 || box.depth <= 0)
    return true;
  if (clearBoxOnGpu(ctx, texture, first, level, box, texel, bytes))
    return true;
  GpuResource* resource = resources::getTextureGpuResource(texture, -1);
  // Every sample of a multisample texel is written, in the layout the
  // storage's memory keeps them in; a level's copy in system memory holds
  // one sample per texel.
  const SamplePlacement samples = samplePlacementOf(resource);
  const StoredBox sampleBox = sampleTexelsOf(box, samples);
  const uint32_t step = storedTexelBytes(first, bytes);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(sampleBox.width) * step]);
  if (!row)
    return false;
  const uint8_t tiling = resource ? resources::mappedTilingOfResource(*resource) : kMappedLinear;
  uint8_t* base = nullptr;
  bool mapped = true;
  for (int32_t slice = 0; slice < box.depth; ++slice) {
    const ClearTarget target = targetOf(*texture, box.z + slice);
    const TextureImage& image = *textureImage(texture, target.face, level);
    const ImageLayout* layout = levelInCopy(image) ? &image.placement : &image.subresourceLayout;
    uint8_t* memory = static_cast<uint8_t*>(image.placement.dataBlock);
    uint8_t memoryTiling = kMappedLinear;
    if (layout == &image.subresourceLayout) {
      // Storage the device did not lay out holds nothing to clear.
      if (!resource || !resource->kernelBuffer)
        continue;
      if (!base)
        base = static_cast<uint8_t*>(resources::lockResource(*resource, hardwareOf(ctx), MapWaitGpu, nullptr));
      if (!base) {
        mapped = false;
        continue;
      }
      memory = base;
      memoryTiling = tiling;
    }
    if (target.layer >= std::max(layout->entryCount, 1u))
      continue;
    const uint64_t place = layout->entryCount ? offsetEntry(*layout, target.layer).lockOffset : 0;
    const uint32_t texelBytes = storedTexelBytes(image, bytes);
    const uint32_t valueBytes = std::min(bytes, texelBytes);
    if (layout != &image.subresourceLayout) {
      fillBox(sliceAt(memory, *layout, memoryTiling, place), texelBytes, valueBytes, texel, box, row.get());
      continue;
    }
    // The texels outside the box keep the stencil the stencil plane of a
    // split storage holds; the cleared texels' stencil goes back into it.
    if (!copyStencilPlane(ctx, *texture, image, memory, memoryTiling, BesideTexelsCopy::IntoTexels)) {
      mapped = false;
      continue;
    }
    for (uint32_t sample = 0; sample < samples.slices; ++sample) {
      SliceMemory memorySlice = sliceAt(memory, *layout, memoryTiling, place);
      memorySlice.firstRow += int64_t(sample) * samples.sampleRows;
      fillBox(memorySlice, texelBytes, valueBytes, texel, sampleBox, row.get());
    }
    copyStencilPlane(ctx, *texture, image, memory, memoryTiling, BesideTexelsCopy::OutOfTexels);
  }
  if (base)
    resources::unlockResource(*resource);
  return mapped;
}

} // namespace qa
