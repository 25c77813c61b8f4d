// The texel dump lines.
#include "core/pixel/TexelDump.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/pixel/LevelStorage.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/GpuResource.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace qa {
namespace {

/// The value of \p width bits from bit \p bit of \p bytes (little-endian
/// bit order: bit 0 is the lowest bit of the first byte). Bits above the
/// 64th of a wide component are not shown.
uint64_t readBits(const uint8_t* bytes, uint64_t bit, uint32_t width) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < width && i < 64; ++i, ++bit)
    value |= uint64_t((bytes[bit / 8] >> (bit % 8)) & 1u) << i;
  return value;
}

GpuContextState* dumpHardwareOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The record the level is read through: its system-memory copy, or the
/// surface record over a mapping; \p locked receives the resource the dump
/// mapped (null when it mapped nothing). False when the level cannot be
/// read.
bool readableLevel(GlContext* ctx, TextureObject* texture, TextureImage& image, ImageLayout& record,
                   GpuResource*& locked) {
  locked = nullptr;
  if (image.activeLayout != &image.subresourceLayout) {
    if (!image.activeLayout || !image.activeLayout->dataBlock)
      return false;
    record = *image.activeLayout;
    return true;
  }
  uint8_t* base = image.mapCount > 0 ? image.mappedBase : nullptr;
  if (!base) {
    // The level lives where its layout was placed, whichever plane of a
    // split depth-stencil storage is sampled; the stencil (and float
    // depth) the GPU wrote beside its texels is brought into them first,
    // as for any CPU read.
    GpuResource* resource = resources::getTextureLevelResource(texture);
    base = resource ? static_cast<uint8_t*>(resources::lockResource(*resource, dumpHardwareOf(ctx), MapRead, nullptr))
                    : nullptr;
    if (!base)
      return false;
    locked = resource;
    if (!copyStencilPlane(ctx, *texture, image, base, resources::mappedTilingOfResource(*resource),
                          BesideTexelsCopy::IntoTexels)) {
      resources::unlockResource(*resource);
      locked = nullptr;
      return false;
    }
  }
  record = image.subresourceLayout;
  record.dataBlock = base;
  return true;
}

} // namespace

TexelDumpLayout parseTexelDumpFormat(int64_t format) {
  TexelDumpLayout layout{};
  uint32_t named[kMaxDumpComponents] = {};
  uint32_t count = 0;
  for (uint64_t rest = format > 0 ? uint64_t(format) : 0; rest != 0 && count < kMaxDumpComponents; rest /= 100)
    if (rest % 100 != 0)
      named[count++] = uint32_t(rest % 100);
  if (count == 0)
    return layout;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < count; ++i)
    bits += named[i];
  if (bits % 8 != 0) {
    layout.widths[layout.count++] = 8 - bits % 8;
    bits += 8 - bits % 8;
  }
  for (uint32_t i = 0; i < count; ++i)
    layout.widths[layout.count++] = named[i];
  layout.texelBytes = bits / 8;
  return layout;
}

void writeClientTexels(std::FILE* out, const void* texels, const char* tag, int64_t texelCount) {
  const int64_t limit = settings().OGL_texDataDumpCount;
  if (!texels || limit <= 0 || texelCount <= 0)
    return;
  const TexelDumpLayout layout = parseTexelDumpFormat(settings().OGL_texDataDumpFormat);
  if (layout.count == 0)
    return;
  std::fprintf(out, "### %s: ", tag ? tag : "");
  for (uint32_t i = layout.count; i-- > 0;)
    std::fprintf(out, "%s%u", i + 1 == layout.count ? "(" : ", ", layout.widths[i]);
  std::fputs(")", out);
  const auto* bytes = static_cast<const uint8_t*>(texels);
  const int64_t count = texelCount < limit ? texelCount : limit;
  for (int64_t t = 0; t < count; ++t) {
    std::fputs(" ", out);
    uint64_t bit = uint64_t(t) * layout.texelBytes * 8;
    for (uint32_t i = layout.count; i-- > 0;) {
      std::fprintf(out, " %llX", static_cast<unsigned long long>(readBits(bytes, bit, layout.widths[i])));
      bit += layout.widths[i];
    }
  }
  std::fputs("\n", out);
}

void dumpClientTexels(const void* texels, const char* tag, int64_t texelCount) {
  writeClientTexels(stdout, texels, tag, texelCount);
}

void dumpTextureLevel(GlContext* ctx, TextureObject* texture, TextureImage* image, const char* tag) {
  if (!image || !image->format || settings().OGL_texDataDumpCount <= 0)
    return;
  const FormatInfo* info = lookupFormatInfo(uint32_t(uint16_t(image->format->formatId)));
  const uint64_t width = uint64_t(image->widthBlocks > 0 ? image->widthBlocks : 0);
  const uint64_t height = uint64_t(image->heightBlocks > 0 ? image->heightBlocks : 0);
  const uint64_t pitch = width * (info ? info->bytesPerPixel : 0);
  // 64-bit sizes: a level the record's 32-bit pitch cannot state is not
  // dumped rather than gathered into a block too small for it.
  if (pitch == 0 || height == 0 || pitch > std::numeric_limits<int32_t>::max() ||
      pitch * height > uint64_t(std::numeric_limits<size_t>::max()))
    return;
  ImageLayout source{};
  GpuResource* locked = nullptr;
  if (!readableLevel(ctx, texture, *image, source, locked))
    return;
  void* block = std::malloc(size_t(pitch * height));
  if (block) {
    ImageLayout gathered{};
    gathered.dataBlock = block;
    gathered.pitch = uint32_t(pitch);
    gathered.entries = gathered.inlineEntry;
    gathered.entryCount = 1;
    copyLevelMemory(*image, gathered, source);
    dumpClientTexels(block, tag, int64_t(width * height));
    std::free(block);
  }
  if (locked)
    resources::unlockResource(*locked);
}

} // namespace qa
