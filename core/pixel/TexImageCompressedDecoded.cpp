// Compressed formats the GPU does not sample, decoded on the CPU and
// defined from the decoded texels as ordinary client data: the paletted
// formats, each level expanded into its palette entries, and the ETC1,
// ETC2 and EAC formats, stored in the format their decoding gives.
#include "core/pixel/TexImageCompressed.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/codecs/EtcDecoder.h"
#include "core/pixel/codecs/PalettedDecoder.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/BufferObject.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qa {

namespace {

/// The client format, type and base internal format the palette's entries
/// are, byte for byte.
struct PaletteEntryLayout {
  GLenum format, type, internalFormat;
};

PaletteEntryLayout paletteEntryLayout(GLenum palettedFormat) {
  switch (palettedFormat) {
  case pixel::kGlPalette4Rgb8Oes:
  case pixel::kGlPalette8Rgb8Oes:
    return {GL_RGB, GL_UNSIGNED_BYTE, GL_RGB};
  case pixel::kGlPalette4R5G6B5Oes:
  case pixel::kGlPalette8R5G6B5Oes:
    return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB};
  case pixel::kGlPalette4Rgba4Oes:
  case pixel::kGlPalette8Rgba4Oes:
    return {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA};
  case pixel::kGlPalette4Rgb5A1Oes:
  case pixel::kGlPalette8Rgb5A1Oes:
    return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA};
  default:
    return {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA};
  }
}

/// The palette and the indices of \p levels levels from width x height
/// on, each level half the one before and never below 1. From level 32 on
/// every level is 1 x 1: those are counted at once.
uint64_t palettedImageSize(GLenum format, uint32_t width, uint32_t height, uint32_t levels) {
  uint64_t bytes = pixel::getPaletteSize(format);
  const uint32_t halved = std::min(levels, 32u);
  for (uint32_t level = 0; level < halved; ++level)
    bytes += pixel::getPalettedLevelSize(format, std::max(1u, width >> level), std::max(1u, height >> level));
  return bytes + uint64_t(levels - halved) * pixel::getPalettedLevelSize(format, 1, 1);
}

/// The decoded texels are client memory packed without row padding, rows
/// \p rowLength texels apart and slices \p imageHeight rows apart (0: the
/// image's width and height): the unpack record and
/// buffer binding of the application step aside while they are defined.
class DecodedClientImageScope {
public:
  DecodedClientImageScope(GlContext* ctx, int32_t rowLength, int32_t imageHeight = 0)
      : ctx_(ctx), hidden_(ctx->vertexArrayBindings.buffers[kPixelStoreUnpack]),
        record_(packedRecord(rowLength, imageHeight)), active_(ctx, record_) {
    ctx_->vertexArrayBindings.buffers[kPixelStoreUnpack] = nullptr;
  }
  ~DecodedClientImageScope() { ctx_->vertexArrayBindings.buffers[kPixelStoreUnpack] = hidden_; }
  DecodedClientImageScope(const DecodedClientImageScope&) = delete;
  DecodedClientImageScope& operator=(const DecodedClientImageScope&) = delete;

private:
  static PixelStoreState packedRecord(int32_t rowLength, int32_t imageHeight) {
    PixelStoreState record{};
    record.alignment = 1;
    record.rowLength = rowLength;
    record.imageHeight = imageHeight;
    record.compressedSkipPixelsUnset = record.compressedSkipRowsUnset = 1;
    record.compressedRowLengthUnset = record.compressedImageHeightUnset = 1;
    return record;
  }

  GlContext* ctx_;
  BufferObject* hidden_;
  PixelStoreState record_;
  ActivePixelStoreScope active_;
};

/// Records \p error when there is one; true when there is none.
bool noErrorRecorded(GlContext* ctx, GLenum error) {
  if (error)
    recordGlError(ctx, error);
  return error == 0;
}

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

/// Bytes of one block: the two-channel EAC formats and the RGBA8 ETC2
/// formats (an EAC alpha block first) take 16, the others 8.
int64_t etcBlockBytes(uint32_t format) {
  switch (format) {
  case GL_COMPRESSED_RG11_EAC:
  case GL_COMPRESSED_SIGNED_RG11_EAC:
  case GL_COMPRESSED_RGBA8_ETC2_EAC:
  case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
    return 16;
  default:
    return 8;
  }
}

/// The region rules of a block update: offsets on the block grid, sizes
/// whole blocks unless they reach the image's edge (GL_INVALID_OPERATION);
/// the region inside the image, slices included, and imageSize its
/// blocks' bytes (GL_INVALID_VALUE).
GLenum etcRegionError(const TextureImage& image, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                      int32_t depth, int32_t imageSize, uint32_t format) {
  if (int64_t(x) + width > image.width || int64_t(y) + height > image.height || z < 0 ||
      int64_t(z) + depth > image.depth)
    return GL_INVALID_VALUE;
  if (x % 4 || y % 4 || (width % 4 && x + width != image.width) || (height % 4 && y + height != image.height))
    return GL_INVALID_OPERATION;
  const int64_t blocks = (int64_t(width) + 3) / 4 * ((int64_t(height) + 3) / 4) * depth;
  return blocks * etcBlockBytes(format) == imageSize ? GLenum(0) : GLenum(GL_INVALID_VALUE);
}

/// The decoded texels of \p depth slices, the padded slices one after
/// another, and their padded width and height.
struct DecodedEtcImage {
  std::unique_ptr<uint8_t, FreeDeleter> texels;
  uint32_t rowTexels = 0;
  uint32_t sliceRows = 0;
};

/// The slices of \p data (client memory, or an offset into the unpack
/// buffer) decoded, each slice's blocks after the one before; no texels,
/// GL_OUT_OF_MEMORY recorded, when the mapping or the decoding fails.
DecodedEtcImage decodeEtcSource(GlContext* ctx, BufferObject* unpack, const void* data, int32_t width, int32_t height,
                                int32_t depth, uint32_t format) {
  DecodedEtcImage decoded;
  const pixel::PixelBufferMapping mapping(ctx, unpack, GL_READ_ONLY);
  if (unpack && !mapping.base()) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return decoded;
  }
  const auto* source = unpack ? mapping.base() + uintptr_t(data) : static_cast<const uint8_t*>(data);
  const int64_t sliceBlockBytes = (int64_t(width) + 3) / 4 * ((int64_t(height) + 3) / 4) * etcBlockBytes(format);
  uint64_t sliceBytes = 0;
  for (int32_t slice = 0; slice < std::max(depth, 1); ++slice) {
    std::unique_ptr<uint8_t, FreeDeleter> texels(pixel::decodeEtcImage(uint32_t(width), uint32_t(height),
                                                                       source + slice * sliceBlockBytes, format,
                                                                       &sliceBytes, &decoded.rowTexels,
                                                                       &decoded.sliceRows));
    if (texels && slice == 0) {
      if (depth <= 1) {
        decoded.texels = std::move(texels);
        return decoded;
      }
      decoded.texels.reset(static_cast<uint8_t*>(std::malloc(size_t(sliceBytes * uint64_t(depth)) + 1)));
    }
    if (!texels || !decoded.texels) {
      decoded.texels.reset();
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return decoded;
    }
    std::memcpy(decoded.texels.get() + uint64_t(slice) * sliceBytes, texels.get(), size_t(sliceBytes));
  }
  return decoded;
}

/// The unpack layout of decoded texels: rows and slices as the decoder
/// padded them, 0 where they match the image.
DecodedClientImageScope decodedLayout(GlContext* ctx, const DecodedEtcImage& decoded, int32_t width, int32_t height) {
  return DecodedClientImageScope(ctx, decoded.rowTexels == uint32_t(width) ? 0 : int32_t(decoded.rowTexels),
                                 decoded.sliceRows == uint32_t(height) ? 0 : int32_t(decoded.sliceRows));
}

} // namespace

void definePalettedTexImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, int32_t level,
                            int32_t width, int32_t height, int32_t border, int32_t imageSize, uint32_t internalFormat,
                            const void* data) {
  // A level of -n gives n + 1 levels from level 0 on; more levels than a
  // texture has are refused before any is defined.
  if (level > 0 || int64_t(level) < 1 - int64_t(ctx->info.limits.textureLevelCount)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (targetIndex != TextureTarget2D) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const uint32_t levels = uint32_t(1 - int64_t(level));
  const uint64_t total = palettedImageSize(internalFormat, uint32_t(width), uint32_t(height), levels);
  if (imageSize < 0 || uint64_t(imageSize) != total) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  BufferObject* unpack = ctx->displayListExecution ? nullptr : pixel::boundPixelBuffer(ctx, kPixelStoreUnpack);
  if (!data && !unpack)
    return;
  if (unpack && !noErrorRecorded(ctx, pixel::checkCompressedPixelBufferRange(ctx, kPixelStoreUnpack, data, imageSize)))
    return;
  const PaletteEntryLayout entries = paletteEntryLayout(internalFormat);
  for (uint32_t j = 0; j < levels; ++j) {
    uint32_t format = entries.format, type = entries.type;
    if (!noErrorRecorded(ctx, validateTexImageLevelFormatType(ctx, int32_t(j), border, format, type)))
      return;
    std::unique_ptr<uint8_t, FreeDeleter> texels;
    {
      const pixel::PixelBufferMapping mapping(ctx, unpack, GL_READ_ONLY);
      if (unpack && !mapping.base()) {
        recordGlError(ctx, GL_OUT_OF_MEMORY);
        return;
      }
      const auto* source = unpack ? mapping.base() + uintptr_t(data) : static_cast<const uint8_t*>(data);
      texels.reset(
          pixel::decodePalettedLevel(j, internalFormat, uint32_t(width), uint32_t(height), total, source));
    }
    if (!texels) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
    const int32_t levelWidth = std::max(1, width >> std::min(j, 31u));
    const int32_t levelHeight = std::max(1, height >> std::min(j, 31u));
    const DecodedClientImageScope client(ctx, 0);
    NameTableLock lock(ctx->textureTable);
    defineTextureImage(ctx, texture, TextureTarget2D, face, j, entries.internalFormat, levelWidth, levelHeight, 1, 0,
                       format, type, texels.get());
  }
}

bool isEtcDecodedFormat(const GlContext* ctx, uint32_t internalFormat) {
  return etcFallbackInternalFormat(*ctx, internalFormat) != internalFormat;
}

void defineEtcDecodedImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, uint32_t level,
                           int32_t width, int32_t height, int32_t depth, int32_t border, int32_t imageSize,
                           uint32_t internalFormat, const void* data) {
  BufferObject* unpack = ctx->displayListExecution ? nullptr : pixel::boundPixelBuffer(ctx, kPixelStoreUnpack);
  if (unpack && !noErrorRecorded(ctx, pixel::checkCompressedPixelBufferRange(ctx, kPixelStoreUnpack, data, imageSize)))
    return;
  DecodedEtcImage decoded;
  decoded.rowTexels = uint32_t(width);
  decoded.sliceRows = uint32_t(height);
  if ((data || unpack) && int64_t(width) * height * depth > 0) {
    decoded = decodeEtcSource(ctx, unpack, data, width, height, depth, internalFormat);
    if (!decoded.texels)
      return;
  }
  const TextureImage* image = texture && face < texture->faceCount ? textureImage(texture, face, level) : nullptr;
  const uint32_t current = image && image->width > 0 ? image->internalFormat : 0;
  uint32_t formatClass = 0, typeCode = 0;
  const uint32_t stored = chooseEtcFallbackFormat(*ctx, internalFormat, current ? &current : nullptr, formatClass,
                                                  typeCode);
  const DecodedClientImageScope client = decodedLayout(ctx, decoded, width, height);
  NameTableLock lock(ctx->textureTable);
  defineTextureImage(ctx, texture, targetIndex, face, level, stored, width, height, depth, border, formatClass,
                     typeCode, decoded.texels.get());
}

void updateEtcDecodedImage(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage* image, int32_t x,
                           int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, int32_t imageSize,
                           uint32_t format, const void* data) {
  // The image holds the decoding of this format's blocks only, in the
  // storage the choice keeps for an image already stored so.
  uint32_t formatClass = 0, typeCode = 0;
  const uint32_t current = image ? image->internalFormat : 0;
  if (!image || chooseEtcFallbackFormat(*ctx, format, &current, formatClass, typeCode) != current) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!noErrorRecorded(ctx, etcRegionError(*image, x, y, z, width, height, depth, imageSize, format)))
    return;
  BufferObject* unpack = ctx->displayListExecution ? nullptr : pixel::boundPixelBuffer(ctx, kPixelStoreUnpack);
  if (unpack && !noErrorRecorded(ctx, pixel::checkCompressedPixelBufferRange(ctx, kPixelStoreUnpack, data, imageSize)))
    return;
  if ((!data && !unpack) || int64_t(width) * height * depth == 0)
    return;
  const DecodedEtcImage decoded = decodeEtcSource(ctx, unpack, data, width, height, depth, format);
  if (!decoded.texels)
    return;
  const DecodedClientImageScope client = decodedLayout(ctx, decoded, width, height);
  uploadTextureSubImage(ctx, texture, face, *image, x, y, z, width, height, depth, formatClass, typeCode,
                        decoded.texels.get());
}

} // namespace qa
