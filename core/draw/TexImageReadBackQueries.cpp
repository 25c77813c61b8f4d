// The texture image read-backs: glGetTexImage and its robust, unit and
// by-name forms, which read one face and level in a client format and
// type, and the four compressed forms, which copy its raw blocks. Each
// form finds its texture and hands it to one of two common fronts, which
// make the argument checks in a fixed order, make the texture's rendering
// visible and submitted, and bound the read by the bytes it will write
// before the copy runs (core/pixel's gfxGetTexImage and
// getCompressedTexImage).
//
// Every bound is the extent of the bytes the copy actually writes: the
// image as laid out with its border, under the pack state in force,
// formed in checked 64-bit arithmetic; the pack-buffer offset is unsigned
// and its sum with the extent must not wrap. An extent that does not fit
// is refused like one that does not fit the buffer.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlush.h"
#include "core/context/ContextLimits.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TexImageCompressed.h"
#include "core/pixel/TexImageReadBack.h"
#include "core/pixel/TexImageValidation.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"

#include <GL/glext.h>

#include <cstdint>
#include <limits>

namespace qa {
// Named so that its helpers never meet another file's in a unity batch.
namespace tex_image_read {
namespace {

/// The submission reason of the flush before a read; the kernel sees the
/// bit presentations carry.
constexpr uint32_t kFlushBeforeImageRead = kFlushPresentation;

/// The bound of the forms without a bufSize: nothing an image spans
/// reaches it.
constexpr int64_t kNoBufSize = std::numeric_limits<int64_t>::max();

constexpr GLenum kColorIndexFormat = 0x1900;

constexpr char kLevelRangeMessage[] =
    "<level> %d is negative or larger than the maximum allowable           level which is %d. ";

/// Face 0, or the face a cube-map face target names.
uint32_t faceOfTarget(GLenum target) {
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
    return target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  return 0;
}

bool hasSlices(uint32_t index) {
  return index == TextureTarget3D || index == TextureTarget2DArray || index == TextureTargetCubeMapArray;
}

/// a * b + c in 64 bits; false when any step leaves the signed range.
bool mulAdd(int64_t a, int64_t b, int64_t c, int64_t& out) {
  int64_t product = 0;
  return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &out);
}

int64_t alignedUp(int64_t bytes, int32_t alignment) {
  const int64_t a = alignment > 0 ? alignment : 1;
  const int64_t remainder = bytes % a;
  return remainder ? bytes + (a - remainder) : bytes;
}

/// The byte just past the last pixel a read of w x h x d pixels of the
/// client layout (formatKind, typeKind) writes under \p pack; false when
/// the layout has no pixel size or the extent does not fit 63 bits.
bool clientImageExtent(const PixelStoreState& pack, int64_t w, int64_t h, int64_t d, uint32_t formatKind,
                       uint32_t typeKind, int64_t& extent) {
  const int64_t rowPixels = pack.rowLength > 0 ? pack.rowLength : w;
  const int64_t imageRows = pack.imageHeight > 0 ? pack.imageHeight : h;
  const bool bitmap = typeKind == TypeBitmap;
  int64_t pixelBytes = 0;
  if (!bitmap) {
    const FormatInfo* info = lookupFormatInfo(clientLayoutId(formatKind, typeKind));
    if (!info || info->bytesPerPixel == 0)
      return false;
    pixelBytes = info->bytesPerPixel;
  }
  int64_t row = (rowPixels + 7) / 8;
  if (!bitmap && !mulAdd(rowPixels, pixelBytes, 0, row))
    return false;
  row = alignedUp(row, pack.alignment);
  const int64_t lastPixel = bitmap ? (w + pack.skipPixels + 7) / 8 : (w + pack.skipPixels) * pixelBytes;
  int64_t imageBytes = 0, images = 0;
  return mulAdd(imageRows, row, 0, imageBytes) &&
         mulAdd(row, h + pack.skipRows - 1, lastPixel, extent) &&
         mulAdd(imageBytes, d + pack.skipImages - 1, 0, images) && !__builtin_add_overflow(extent, images, &extent);
}

/// The rules of a read into the buffer bound to GL_PIXEL_PACK_BUFFER, at
/// offset \p pixels, of \p extent bytes (negative: beyond any buffer);
/// offsets are multiples of \p element. 0 when no buffer is bound or a
/// display list runs.
GLenum checkPackBuffer(const GlContext* ctx, const void* pixels, int64_t extent, uint32_t element) {
  const BufferObject* buffer = ctx->vertexArrayBindings.buffers[kPixelStorePack];
  if (!buffer || !buffer->name || ctx->displayListExecution)
    return 0;
  const bool persistent = buffer->immutable && (buffer->accessFlags & GL_MAP_PERSISTENT_BIT);
  if ((buffer->mapped && !persistent) || buffer->size <= 0)
    return GL_INVALID_OPERATION;
  const uint64_t offset = reinterpret_cast<uintptr_t>(pixels);
  if (element > 1 && offset % element != 0)
    return GL_INVALID_OPERATION;
  const uint64_t size = uint64_t(buffer->size);
  if (extent < 0 || offset > size || uint64_t(extent) > size - offset)
    return GL_INVALID_OPERATION;
  return 0;
}

/// Level \p level of \p index is read, or records the level message.
bool checkReadLevel(GlContext* ctx, uint32_t index, GLint level) {
  const uint32_t limit = hasSlices(index) ? ctx->info.limits.texture3DLevelCount : ctx->info.limits.textureLevelCount;
  if (level >= 0 && uint32_t(level) < limit)
    return true;
  recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kLevelRangeMessage, int(level), int(limit));
  return false;
}

bool hasTexels(const TextureImage& image) {
  return image.format && int64_t(image.width) * image.height * image.depth != 0;
}

bool isColorIndexImage(const TextureImage& image) {
  const FormatInfo* info = image.format ? lookupFormatInfo(image.format->formatId) : nullptr;
  return info && info->formatClass == 0;
}

/// The extent of the bordered layout the read writes: the border widens
/// the width always, the height on every target but 1D, the depth on the
/// targets with slices.
bool borderedExtent(const GlContext* ctx, uint32_t index, const TextureImage& image, uint32_t formatKind,
                    uint32_t typeKind, int64_t& extent) {
  const int64_t b2 = 2 * int64_t(image.border);
  const int64_t w = image.width + b2;
  const int64_t h = image.height + (index == TextureTarget1D ? 0 : b2);
  const int64_t d = image.depth + (hasSlices(index) ? b2 : 0);
  return clientImageExtent(ctx->pixelTransfer.pack, w, h, d, formatKind, typeKind, extent);
}

void getTexImageCommon(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index, GLint level,
                       GLenum format, GLenum type, int64_t bufSize, void* pixels) {
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const uint32_t face = faceOfTarget(target);
  // The lock keeps the image from being redefined by another context of
  // the share group while it is checked and copied. A read through the GPU
  // may build its blit shader, which takes the shader mutex: it is taken
  // before the names, in the order draws and a context's destruction keep.
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  // Immediate-mode primitives still queued may render into this texture:
  // they are drawn first, so that their surfaces are listed when the
  // storage's surfaces are synced, and the flush submits those syncs too.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  syncTextureStorageSurfaces(ctx, texture->storage);
  flushContextRendering(ctx, kFlushBeforeImageRead);
  if (!checkReadLevel(ctx, index, level))
    return;
  if (face >= texture->faceCount)
    return;
  const TextureImage& image = *textureImage(texture, face, uint32_t(level));
  if (format == kColorIndexFormat && !isColorIndexImage(image)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  uint32_t formatKind = format;
  uint32_t typeKind = type;
  if (const GLenum error = validateTexImageDimensions(ctx, texture->internalFormat, 0, 0, 1, 0, formatKind, typeKind)) {
    storeGlError(ctx, error);
    return;
  }
  if (const GLenum error = validateInternalFormatForTarget(ctx, index, texture->internalFormat, formatKind, false)) {
    storeGlError(ctx, error);
    return;
  }
  generateMipmaps(ctx, texture, texture->baseLevel);
  if (!hasTexels(image))
    return;
  int64_t extent = -1;
  const bool fits = borderedExtent(ctx, index, image, formatKind, typeKind, extent);
  if (const GLenum error = checkPackBuffer(ctx, pixels, fits ? extent : -1, componentTypeByteSize(typeKind))) {
    recordGlError(ctx, error);
    return;
  }
  if (!fits || extent > bufSize) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  gfxGetTexImage(ctx, texture, face, uint32_t(level), formatKind, typeKind, pixels);
}

/// A compressed skip must start on a block of the compressed pack block.
bool compressedSkipsOnBlocks(const PixelStoreState& pack) {
  const auto onBlock = [](int32_t skip, int32_t block) { return skip == 0 || block == 0 || skip % block == 0; };
  return onBlock(pack.skipPixels, pack.compressedBlockWidth) && onBlock(pack.skipRows, pack.compressedBlockHeight) &&
         onBlock(pack.skipImages, pack.compressedBlockDepth);
}

int64_t blocksOver(int64_t texels, uint32_t block) {
  const int64_t b = block ? block : 1;
  return (texels + b - 1) / b;
}

/// The byte just past the last block the compressed copy writes, laid out
/// by the pack record's compressed rules; false when it does not fit 63
/// bits.
bool compressedExtent(const PixelStoreState& pack, const TextureImage& image, int64_t blockBytes, int64_t& extent) {
  const PixelFormatDescriptor& format = *image.format;
  const int64_t wide = blocksOver(image.width, format.blockWidth);
  const int64_t high = blocksOver(image.height, format.blockHeight);
  const int64_t slices = blocksOver(image.depth, format.blockDepth);
  const CompressedClientLayout layout = compressedClientLayout(pack, wide, high, blockBytes);
  int64_t rows = 0, lastRow = 0;
  return mulAdd(high, slices, -1, rows) && mulAdd(wide, blockBytes, layout.skipBytes, lastRow) &&
         mulAdd(layout.rowStride, rows, lastRow, extent);
}

void getCompressedTexImageCommon(GlContext* ctx, TextureObject* texture, GLenum target, GLint level,
                                 int64_t bufSize, void* img) {
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const PixelStoreState& pack = ctx->pixelTransfer.pack;
  if (!compressedSkipsOnBlocks(pack)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (level < 0 || uint32_t(level) >= ctx->info.limits.textureLevelCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  NameTableLock lock(ctx->textureTable);
  flushContextRendering(ctx, kFlushBeforeImageRead);
  const uint32_t face = faceOfTarget(target);
  if (face >= texture->faceCount)
    return;
  const TextureImage& image = *textureImage(texture, face, uint32_t(level));
  if (!image.format || !isCompressedPixelFormat(*image.format)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const FormatInfo* info = lookupFormatInfo(image.format->formatId);
  if (!hasTexels(image) || !info)
    return;
  int64_t extent = -1;
  const bool fits = compressedExtent(pack, image, info->bytesPerPixel, extent);
  if (const GLenum error = checkPackBuffer(ctx, img, fits ? extent : -1, 1)) {
    recordGlError(ctx, error);
    return;
  }
  if (!fits || extent > bufSize) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  getCompressedTexImage(ctx, texture, face, uint32_t(level), img);
}

/// The texture of one read-back call and its target index; a texture
/// found by name is held until the call is over.
class ReadBackTexture {
public:
  explicit ReadBackTexture(GlContext* ctx) : ctx_(ctx), lookup_(ctx) {}

  /// The texture unit \p unit holds for target.
  bool onUnit(uint32_t unit, GLenum target) {
    if (!findIndex(target))
      return false;
    texture = ctx_->texture.textureUnits[unit].boundTexture[index];
    return texture != nullptr;
  }

  /// As onUnit for unit texunit - GL_TEXTURE0; a unit past the last is
  /// refused before the target is looked at.
  bool onGivenUnit(GLenum texunit, GLenum target) {
    const uint32_t unit = texunit - GL_TEXTURE0;
    if (unit >= kTextureUnitCount) {
      recordGlError(ctx_, GL_INVALID_OPERATION);
      return false;
    }
    return onUnit(unit, target);
  }

  /// The texture of name (the target's default texture for 0).
  bool byName(GLuint name, GLenum target) {
    if (!findIndex(target))
      return false;
    texture = lookup_.find(index, name);
    return texture != nullptr;
  }

  TextureObject* texture = nullptr;
  uint32_t index = 0;

private:
  bool findIndex(GLenum target) {
    const int32_t found = validateTextureTarget(ctx_, target, TexFuncGetImage, GL_INVALID_ENUM);
    if (found < 0)
      return false;
    index = uint32_t(found);
    return true;
  }

  GlContext* ctx_;
  HeldTextureLookup lookup_;
};

} // namespace
} // namespace tex_image_read

using tex_image_read::ReadBackTexture;

void APIENTRY glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.onUnit(ctx->texture.activeTextureUnit, target))
    tex_image_read::getTexImageCommon(ctx, found.texture, target, found.index, level, format, type,
                                      tex_image_read::kNoBufSize, pixels);
}

void APIENTRY glGetnTexImageARB(GLenum target, GLint level, GLenum format, GLenum type, GLsizei bufSize,
                                void* pixels) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.onUnit(ctx->texture.activeTextureUnit, target))
    tex_image_read::getTexImageCommon(ctx, found.texture, target, found.index, level, format, type, bufSize, pixels);
}

void APIENTRY glGetMultiTexImageEXT(GLenum texunit, GLenum target, GLint level, GLenum format, GLenum type,
                                    void* pixels) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.onGivenUnit(texunit, target))
    tex_image_read::getTexImageCommon(ctx, found.texture, target, found.index, level, format, type,
                                      tex_image_read::kNoBufSize, pixels);
}

void APIENTRY glGetTextureImageEXT(GLuint texture, GLenum target, GLint level, GLenum format, GLenum type,
                                   void* pixels) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.byName(texture, target))
    tex_image_read::getTexImageCommon(ctx, found.texture, target, found.index, level, format, type,
                                      tex_image_read::kNoBufSize, pixels);
}

void APIENTRY glGetCompressedTexImage(GLenum target, GLint level, void* img) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.onUnit(ctx->texture.activeTextureUnit, target))
    tex_image_read::getCompressedTexImageCommon(ctx, found.texture, target, level, tex_image_read::kNoBufSize, img);
}

void APIENTRY glGetnCompressedTexImageARB(GLenum target, GLint level, GLsizei bufSize, void* img) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.onUnit(ctx->texture.activeTextureUnit, target))
    tex_image_read::getCompressedTexImageCommon(ctx, found.texture, target, level, bufSize, img);
}

void APIENTRY glGetCompressedMultiTexImageEXT(GLenum texunit, GLenum target, GLint level, void* img) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.onGivenUnit(texunit, target))
    tex_image_read::getCompressedTexImageCommon(ctx, found.texture, target, level, tex_image_read::kNoBufSize, img);
}

void APIENTRY glGetCompressedTextureImageEXT(GLuint texture, GLenum target, GLint level, void* img) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ReadBackTexture found(ctx);
  if (found.byName(texture, target))
    tex_image_read::getCompressedTexImageCommon(ctx, found.texture, target, level, tex_image_read::kNoBufSize, img);
}

} // namespace qa
