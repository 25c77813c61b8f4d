// The paletted compressed formats, which the GPU never samples: each level
// is expanded on the CPU into palette entries and defined from them as
// ordinary client texels.
#include "core/pixel/TexImageCompressed.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/codecs/PalettedDecoder.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/BufferObject.h"
#include "core/resources/TextureRecords.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdlib>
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
/// on, each level half the one before and never below 1.
uint64_t palettedImageSize(GLenum format, uint32_t width, uint32_t height, uint32_t levels) {
  uint64_t bytes = pixel::getPaletteSize(format);
  for (uint32_t level = 0; level < levels; ++level)
    bytes += pixel::getPalettedLevelSize(format, std::max(1u, width >> std::min(level, 31u)),
                                         std::max(1u, height >> std::min(level, 31u)));
  return bytes;
}

/// The decoded texels are client memory packed without row padding: the
/// unpack record and buffer binding of the application step aside while
/// they are defined.
class DecodedClientImageScope {
public:
  explicit DecodedClientImageScope(GlContext* ctx)
      : ctx_(ctx), hidden_(ctx->vertexArrayBindings.buffers[kPixelStoreUnpack]), record_(packedRecord()),
        active_(ctx, record_) {
    ctx_->vertexArrayBindings.buffers[kPixelStoreUnpack] = nullptr;
  }
  ~DecodedClientImageScope() { ctx_->vertexArrayBindings.buffers[kPixelStoreUnpack] = hidden_; }
  DecodedClientImageScope(const DecodedClientImageScope&) = delete;
  DecodedClientImageScope& operator=(const DecodedClientImageScope&) = delete;

private:
  static PixelStoreState packedRecord() {
    PixelStoreState record{};
    record.alignment = 1;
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

} // namespace

void definePalettedTexImage(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, int32_t level,
                            int32_t width, int32_t height, int32_t border, int32_t imageSize, uint32_t internalFormat,
                            const void* data) {
  // A level of -n gives n + 1 levels from level 0 on.
  if (level > 0) {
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
    const DecodedClientImageScope client(ctx);
    defineTextureImage(ctx, texture, TextureTarget2D, face, j, entries.internalFormat, levelWidth, levelHeight, 1, 0,
                       format, type, texels.get());
  }
}

} // namespace qa
