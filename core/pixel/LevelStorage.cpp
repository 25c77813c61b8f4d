// System-memory copies of texture levels and the rules of the surface
// description.
#include "core/pixel/LevelStorage.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"

#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace qa {
namespace {

/// The copy record keeps its pitches in 32 bits, signed as the mapping
/// code reads them.
constexpr uint64_t kMaxRecordPitch = uint64_t(std::numeric_limits<int32_t>::max());
/// The data of a copy starts on a cache line: rows copied into it are then
/// written in whole lines, never a store split across two.
constexpr uint64_t kCopyDataAlignment = 64;
/// Room in front of the data pointer for the block's address and the
/// alignment step.
constexpr uint64_t kCopyBlockSlack = sizeof(void*) + kCopyDataAlignment - 1;

/// The block copy of whole levels. The row copiers' streaming copy pays off
/// only on uncached sources; on the cached memory of system copies it runs
/// below memcpy, so whole levels are copied plainly.
void copyLevelBytes(uint8_t* to, const uint8_t* from, uint64_t bytes) { std::memcpy(to, from, size_t(bytes)); }

/// The format-table record of the image's layout; null without a format or
/// for a FormatId outside the table (the stencil-plane rows have none).
const FormatInfo* levelFormatInfo(const TextureImage& image) {
  const int32_t id = image.format ? image.format->formatId : -1;
  return id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
}

uint64_t bytesPerTexel(const TextureImage& image) {
  const FormatInfo* info = levelFormatInfo(image);
  return info ? info->bytesPerPixel : 0;
}

uint64_t allocatedWidth(const TextureImage& image) {
  return uint64_t(image.widthBlocks > 0 ? image.widthBlocks : 0);
}

uint64_t allocatedHeight(const TextureImage& image) {
  return uint64_t(image.heightBlocks > 0 ? image.heightBlocks : 0);
}

void setEntryOffset(ImageLayout& layout, uint32_t index, uint64_t offset) {
  ImageOffsetEntry entry{};
  entry.lockOffset = offset;
  std::memcpy(layout.entries + sizeof(ImageOffsetEntry) * index, &entry, sizeof entry);
}

constexpr LayoutTemplate kLayoutTemplates[] = {
    {1, 0, 1, false, false}, // 1D
    {1, 0, 1, true, false},  // 1D array
    {2, 1, 1, false, true},  // 2D
    {2, 1, 1, true, true},   // 2D array
    {3, 2, 1, false, false}, // 3D
    {4, 3, 6, false, false}, // cube map
};

struct LayoutCodeRun {
  GLenum first;
  uint32_t count;
  uint32_t code;
  uint32_t hdrCode;
};

constexpr LayoutCodeRun kLayoutCodeRuns[] = {
#define LAYOUT_CODE(first, count, code, hdrCode) {first, count, code, hdrCode},
#include "core/pixel/LevelLayoutCodes.def"
#undef LAYOUT_CODE
};

/// The hardware surface format that stands for a compressed family of its
/// own without a layout code.
constexpr uint16_t kOwnLayoutSurfaceFormat = 456;

/// Layouts a CPU pixel path reads as RGB without alpha.
constexpr int16_t kCpuRgbLayouts[] = {391, 395};

constexpr GLenum kSmallPackedFormats[] = {GL_R3_G3_B2, GL_RGB4, GL_RGB5, GL_RGBA2,
                                          GL_RGBA4,    GL_RGB5_A1, GL_RGB10_A2};

bool hasDepthOrStencil(const PixelFormatDescriptor& format) {
  return format.depthBits != 0 || format.stencilBits != 0;
}

uint8_t formatClassOf(const PixelFormatDescriptor* format) {
  const FormatInfo* info = format ? lookupFormatInfo(uint32_t(uint16_t(format->formatId))) : nullptr;
  return info ? info->formatClass : uint8_t(FormatClassNone);
}

bool isIntegerClass(uint8_t formatClass) {
  return (formatClass >= FormatClassRgbaInteger && formatClass <= FormatClassBgrInteger) ||
         formatClass == FormatClassRgbxInteger;
}

template <typename T, size_t N>
bool listed(const T (&table)[N], T value) {
  for (T entry : table)
    if (entry == value)
      return true;
  return false;
}

/// The rules that answer before the format's own: true when one of them
/// keeps the texture lockable.
bool lockableBeforeFormat(const GlContext* ctx, const TextureObject& texture,
                          const PixelFormatDescriptor* format) {
  const bool cpuPixelOps = settings().OGL_cpuPixelOpsEnable != 0;
  if (ctx->resolvedSettings.enableNotLockableTextures == 0)
    return true;
  if (cpuPixelOps && texture.targetIndex != TextureTarget2D)
    return true;
  if (texture.name == kBuiltinTextureName)
    return true;
  if (texture.usageHint == 1 || texture.usageHint == 2)
    return true;
  if (cpuPixelOps && format && listed(kCpuRgbLayouts, format->formatId) && format->alphaBits == 0)
    return true;
  return texture.width == 1 && texture.height == 1 && texture.depth == 1;
}

bool unpackSkipsInForce(const GlContext* ctx) {
  const PixelStoreState& unpack = ctx->pixelTransfer.unpack;
  return unpack.skipRows > 0 || unpack.skipPixels > 0 || unpack.skipImages > 0;
}

} // namespace

LevelCopySize levelSystemCopySize(uint32_t targetIndex, const TextureImage& image) {
  LevelCopySize out{};
  out.rowPitch = (allocatedWidth(image) * bytesPerTexel(image) + 3) & ~uint64_t(3);
  const uint64_t depth = uint64_t(image.depth > 0 ? image.depth : 1);
  out.slices = uint32_t(depth);
  if (isLayeredTargetIndex(targetIndex)) {
    out.slicePitch = out.rowPitch * allocatedHeight(image);
    out.size = out.slicePitch * depth;
  } else {
    out.size = out.rowPitch * allocatedHeight(image);
  }
  return out;
}

void* allocateLevelSystemCopy(const TextureObject& texture, TextureFace& face, TextureImage& image) {
  // A layout the table does not describe has no texel size: a copy sized
  // by none would be a block of zero bytes that every write overruns.
  if (!levelFormatInfo(image))
    return nullptr;
  // Every factor is below 2^31, so the 64-bit products are exact; what
  // the 32-bit record or the address space cannot hold is refused rather
  // than wrapped into a block too small for the level.
  const LevelCopySize size = levelSystemCopySize(texture.targetIndex, image);
  ImageLayout& copy = image.placement;
  if (size.rowPitch > kMaxRecordPitch || size.slicePitch > kMaxRecordPitch ||
      size.size > uint64_t(std::numeric_limits<size_t>::max()) - kCopyBlockSlack)
    return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(size_t(size.size + kCopyBlockSlack)));
  if (!block)
    return nullptr;
  if (!resizeOffsetTable(copy, size.slices)) {
    std::free(block);
    return nullptr;
  }
  auto* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + kCopyBlockSlack) &
                                          ~uintptr_t(kCopyDataAlignment - 1));
  std::memcpy(data - sizeof(void*), &block, sizeof block);
  copy.dataBlock = data;
  copy.pitch = uint32_t(size.rowPitch);
  copy.slicePitch = uint32_t(size.slicePitch);
  copy.copyBytes = size.size;
  for (uint32_t i = 0; i < copy.entryCount; ++i)
    setEntryOffset(copy, i, uint64_t(i) * size.slicePitch);
  face.stagedLevelMask |= 1u << uint32_t(image.level);
  return data;
}

bool levelSystemCopyFits(uint32_t targetIndex, const TextureImage& image) {
  const ImageLayout& copy = image.placement;
  if (!copy.dataBlock || !levelFormatInfo(image))
    return false;
  const LevelCopySize size = levelSystemCopySize(targetIndex, image);
  return size.rowPitch == copy.pitch && size.slicePitch == copy.slicePitch && size.slices == copy.entryCount &&
         size.size == copy.copyBytes;
}

void freeLevelSystemCopy(TextureFace& face, TextureImage& image) {
  ImageLayout& copy = image.placement;
  if (!copy.dataBlock)
    return;
  void* block = nullptr;
  std::memcpy(&block, static_cast<uint8_t*>(copy.dataBlock) - sizeof(void*), sizeof block);
  std::free(block);
  copy.dataBlock = nullptr;
  copy.copyBytes = 0;
  copy.reserved32[0] = copy.reserved32[1] = 0;
  copy.pitch = copy.slicePitch = 0;
  resizeOffsetTable(copy, 0);
  if (image.activeLayout == &copy)
    image.activeLayout = nullptr;
  face.stagedLevelMask &= ~(1u << uint32_t(image.level));
}

void copyLevelMemory(const TextureImage& image, ImageLayout& destination, const ImageLayout& source) {
  if (!destination.dataBlock || !source.dataBlock)
    return;
  const uint64_t rows = allocatedHeight(image);
  // A one-dimensional surface records no pitch (each slice is one row):
  // the other side's row is the row then.
  const uint64_t toPitch = destination.pitch ? destination.pitch : source.pitch;
  const uint64_t fromPitch = source.pitch ? source.pitch : destination.pitch;
  const uint64_t rowBytes = toPitch < fromPitch ? toPitch : fromPitch;
  for (uint32_t s = 0; s < destination.entryCount; ++s) {
    uint8_t* to = static_cast<uint8_t*>(destination.dataBlock) + offsetEntry(destination, s).lockOffset;
    const uint8_t* from = static_cast<const uint8_t*>(source.dataBlock) + offsetEntry(source, s).lockOffset;
    const bool aligned = ((reinterpret_cast<uintptr_t>(to) | reinterpret_cast<uintptr_t>(from)) & 15u) == 0;
    if (aligned && toPitch == fromPitch) {
      copyLevelBytes(to, from, rowBytes * rows);
      continue;
    }
    for (uint64_t r = 0; r < rows; ++r)
      copyLevelBytes(to + r * toPitch, from + r * fromPitch, rowBytes);
  }
}

const LayoutTemplate& layoutTemplate(LayoutShape shape) { return kLayoutTemplates[uint32_t(shape)]; }

const LayoutTemplate* chooseLayoutTemplate(uint32_t targetIndex, const PixelFormatDescriptor& format,
                                           uint64_t levelBytes, bool noSingleLevel, bool depthStencil1DAs2D,
                                           bool* singleLevel) {
  switch (targetIndex) {
  case TextureTarget1D:
  case TextureTargetProxy1D:
    return &layoutTemplate(depthStencil1DAs2D && hasDepthOrStencil(format) ? LayoutShape::Plane2D
                                                                          : LayoutShape::Linear1D);
  case TextureTarget3D:
  case TextureTargetProxy3D:
    return &layoutTemplate(LayoutShape::Volume3D);
  case TextureTargetCubeMap:
  case TextureTargetProxyCubeMap:
    return &layoutTemplate(LayoutShape::CubeMap);
  case TextureTarget1DArray:
  case TextureTargetProxy1DArray:
    if (singleLevel && !hasDepthOrStencil(format) && levelBytes > kSingleLevel1DArrayBytes && !noSingleLevel)
      *singleLevel = true;
    return &layoutTemplate(LayoutShape::Array1D);
  case TextureTarget2DArray:
  case TextureTarget2DMultisampleArray:
  case TextureTargetCubeMapArray:
  case TextureTargetProxy2DArray:
  case TextureTargetProxy2DMultisampleArray:
  case TextureTargetProxyCubeMapArray:
    return &layoutTemplate(LayoutShape::Array2D);
  case TextureTargetBuffer:
    return nullptr;
  default:
    return targetIndex < kTextureTargetIndexCount ? &layoutTemplate(LayoutShape::Plane2D) : nullptr;
  }
}

uint32_t compressedLayoutCode(const GlContext* ctx, const PixelFormatDescriptor& format) {
  if (isCompressedPixelFormat(format)) {
    const bool hdr = ctx && ctx->info.extensions.enabled[Ext_GL_KHR_texture_compression_astc_hdr] != 0;
    for (const LayoutCodeRun& run : kLayoutCodeRuns)
      if (format.compressedFormat >= run.first && format.compressedFormat < run.first + run.count)
        return (hdr ? run.hdrCode : run.code) + (format.compressedFormat - run.first);
  }
  return format.surfaceFormat == kOwnLayoutSurfaceFormat ? 1 : 0;
}

uint32_t resourceUsageKind(uint32_t usageHint, GLenum internalFormat) {
  switch (internalFormat) {
  case GL_DEPTH_COMPONENT:
  case GL_DEPTH_COMPONENT16:
  case GL_DEPTH_COMPONENT24:
  case GL_DEPTH_COMPONENT32:
  case GL_DEPTH_STENCIL:
  case GL_DEPTH24_STENCIL8:
  case GL_DEPTH_COMPONENT32F:
    return 1;
  default:
    return usageHint == 1 ? 2 : usageHint == 2 ? 3 : 0;
  }
}

bool mustStayLockable(const GlContext* ctx, const TextureObject& texture, const TextureImage* image) {
  if (!image)
    image = texture.baseImage(ctx);
  const PixelFormatDescriptor* format = image && image->format ? image->format : texture.format;
  if (lockableBeforeFormat(ctx, texture, format))
    return true;
  if (texture.lastImageCompressed)
    return false;
  const uint8_t formatClass = formatClassOf(format);
  const TextureImage* level0 = textureImage(&texture, 0, 0);
  if (formatClass == FormatClassLuminance || formatClass == FormatClassLuminanceAlpha ||
      (level0 && level0->format && isCompressedPixelFormat(*level0->format)))
    return true;
  if (settings().OGL_cpuPixelOpsEnable == 0)
    return false;
  if (isIntegerClass(formatClass))
    return true;
  if (image && listed(kSmallPackedFormats, image->internalFormat))
    return true;
  if (unpackSkipsInForce(ctx))
    return true;
  return image && image->border != 0;
}

} // namespace qa
