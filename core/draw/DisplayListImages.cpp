/*
 * Turns an image command issued while a list is compiled into a node holding its argument words
 * and the address of a private copy of its pixels. recordImageCommand drives it: the words are
 * decoded, the call is checked, an image in an unpack buffer is bounds-checked, the node is
 * written, and only then are the pixels copied into the list's data area. The capture functions
 * lay the copy out with tight rows under a fixed alignment, and the node keeps that alignment and
 * the swap flag. At replay, replayUnpackState rebuilds matching unpack settings from the node,
 * while ReplayUnpackBufferHidden keeps the stored address from being taken as a buffer offset.
 */
#include "core/draw/DisplayListImages.h"
#include "core/draw/DisplayListSizes.h"

#include "core/context/BindingServices.h"
#include "core/context/DebugOutput.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/draw/DisplayListStore.h"
#include "core/pixel/BitmapRows.h"
#include "core/pixel/PixelConvImage.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TexImageValidation.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"

namespace qa {

namespace {

// Index of the pixel-unpack binding in vertexArrayBindings.buffers, for the lookup while recording
// as well as the swap at replay.
constexpr uint32_t kPixelUnpackTarget = 3;
constexpr GLenum kDepthTypeWithStencil = 0x14FF;
// Row alignments of the copies, whatever alignment the application has set. By the GL packing rule
// a 10-pixel bitmap row takes 2 bytes at alignment 1, and a row of 3 RGB byte pixels takes 12
// bytes at alignment 4.
constexpr uint32_t kBitmapAlignment = 1;
constexpr uint32_t kImageAlignment = 4;

constexpr GLenum kProxyTargets1D[] = {GL_PROXY_TEXTURE_1D};
constexpr GLenum kProxyTargets2D[] = {GL_PROXY_TEXTURE_2D, GL_PROXY_TEXTURE_RECTANGLE, GL_PROXY_TEXTURE_CUBE_MAP,
                                      GL_PROXY_TEXTURE_1D_ARRAY};
constexpr GLenum kProxyTargets3D[] = {GL_PROXY_TEXTURE_3D, GL_PROXY_TEXTURE_2D_ARRAY,
                                      GL_PROXY_TEXTURE_CUBE_MAP_ARRAY};

template <size_t N> bool contains(const GLenum (&targets)[N], GLenum target) {
  for (GLenum t : targets)
    if (t == target)
      return true;
  return false;
}

// Any dims other than 1 or 2 is looked up among the 3D targets.
bool isProxyTarget(GLenum target, uint32_t dims) {
  return dims == 1 ? contains(kProxyTargets1D, target)
                   : dims == 2 ? contains(kProxyTargets2D, target) : contains(kProxyTargets3D, target);
}

/// The unit an unpack-buffer offset must be a multiple of for a type.
uint32_t typeUnit(GLenum type) {
  switch (type) {
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT:
  case GL_UNSIGNED_SHORT_5_6_5:
  case GL_UNSIGNED_SHORT_5_6_5_REV:
  case GL_UNSIGNED_SHORT_4_4_4_4:
  case GL_UNSIGNED_SHORT_4_4_4_4_REV:
  case GL_UNSIGNED_SHORT_5_5_5_1:
  case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    return 2;
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT:
  case GL_UNSIGNED_INT_8_8_8_8:
  case GL_UNSIGNED_INT_8_8_8_8_REV:
  case GL_UNSIGNED_INT_10_10_10_2:
  case GL_UNSIGNED_INT_2_10_10_10_REV:
  case GL_UNSIGNED_INT_10F_11F_11F_REV:
  case GL_UNSIGNED_INT_5_9_9_9_REV:
  case GL_UNSIGNED_INT_24_8:
  case kDepthTypeWithStencil:
    return 4;
  case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
    return 8;
  default:
    // Byte types, GL_BITMAP and unlisted types accept every offset.
    return 1;
  }
}

/// The command's arguments as the recorder reads them.
struct ImageCallArguments {
  GLenum target = 0;
  int32_t start = 0;
  int32_t imageSize = 0;
  int32_t level = 0;
  GLenum internalFormat = 0;
  // Height and depth stay 1 for calls that lack them, so extents can be multiplied without special
  // cases.
  int32_t width = 0, height = 1, depth = 1;
  int32_t border = 0;
  // What glBitmap and glPolygonStipple keep, as they pass no format or type.
  GLenum format = GL_COLOR_INDEX, type = GL_BITMAP;
};

// The words carry raw argument bits: 0xFFFFFFFF becomes -1 here, which the later tests for
// negative sizes depend on.
int32_t asInt(uint32_t word) { return int32_t(word); }

// Maps word positions to arguments; lead is the number of words before the target. With lead 0 and
// dims 2, TexImage has width at 3, height at 4, border at 5, format at 6 and type at 7.
// TexSubImage has its offsets at 2 and 3, so width moves to 4 and height to 5, with format and
// type again at 6 and 7.
ImageCallArguments readArguments(const ImageShape& shape, const uint32_t* w) {
  ImageCallArguments a;
  const uint32_t lead = shape.lead, dims = shape.dims;
  switch (shape.call) {
  case ImageCall::TexImage:
    a.target = w[lead];
    a.level = asInt(w[lead + 1]);
    a.internalFormat = w[lead + 2];
    a.width = asInt(w[lead + 3]);
    a.height = dims >= 2 ? asInt(w[lead + 4]) : 1;
    a.depth = dims == 3 ? asInt(w[lead + 5]) : 1;
    a.border = asInt(w[lead + 3 + dims]);
    a.format = w[lead + 4 + dims];
    a.type = w[lead + 5 + dims];
    break;
  case ImageCall::TexSubImage:
    a.target = w[lead];
    a.level = asInt(w[lead + 1]);
    a.width = asInt(w[lead + 2 + dims]);
    a.height = dims >= 2 ? asInt(w[lead + 3 + dims]) : 1;
    a.depth = dims == 3 ? asInt(w[lead + 4 + dims]) : 1;
    a.format = w[lead + 2 + 2 * dims];
    a.type = w[lead + 3 + 2 * dims];
    break;
  case ImageCall::DrawPixels:
    a.width = asInt(w[0]);
    a.height = asInt(w[1]);
    a.format = w[2];
    a.type = w[3];
    break;
  case ImageCall::Bitmap:
    a.width = asInt(w[0]);
    a.height = asInt(w[1]);
    break;
  case ImageCall::PolygonStipple:
    a.width = a.height = 32;
    break;
  case ImageCall::ColorTable:
    a.target = w[0];
    a.internalFormat = w[1];
    a.width = asInt(w[2]);
    a.format = w[3];
    a.type = w[4];
    break;
  case ImageCall::ColorSubTable:
    a.target = w[0];
    a.start = asInt(w[1]);
    a.width = asInt(w[2]);
    a.format = w[3];
    a.type = w[4];
    break;
  case ImageCall::CompressedImage:
  case ImageCall::CompressedSubImage:
    a.target = w[lead];
    // Only the byte count matters for compressed data. With lead 0 and dims 2 it is word 6 for a
    // full image (after the border) and word 7 for a sub-image (after two offsets, two sizes and
    // the format).
    a.imageSize = asInt(w[lead + 2 + (shape.call == ImageCall::CompressedImage ? dims + 2 : 2 * dims + 1)]);
    break;
  }
  return a;
}

/// The format class and type code of the call's pixels, or the error code
/// the call is recorded as; 0 with nothing to record at all in \p skip.
struct ImagePair {
  // These defaults stand for the calls that return before pair is assigned: bitmaps, stipples and
  // compressed images.
  uint32_t formatClass = FormatClassColorIndex;
  uint32_t typeCode = TypeBitmap;
};

GLenum checkImageCall(GlContext* ctx, const ImageShape& shape, const ImageCallArguments& a, ImagePair& pair,
                      bool& skip) {
  skip = false;
  // The validators work on these copies and pair takes what they leave there; the arguments in a
  // keep the GL enumerants, which typeUnit needs later.
  uint32_t format = a.format, type = a.type;
  switch (shape.call) {
  case ImageCall::TexImage: {
    // Sizes are validated without the border: height 66 with border 1 is checked as 64. Dimensions
    // the command lacks are passed as 1, without subtracting a border.
    const int32_t h = shape.dims >= 2 ? a.height - 2 * a.border : 1;
    const int32_t d = shape.dims == 3 ? a.depth - 2 * a.border : 1;
    if (const GLenum error =
            validateTexImageDimensions(ctx, a.internalFormat, a.width - 2 * a.border, h, d, a.border, format, type))
      return error;
    break;
  }
  case ImageCall::TexSubImage:
    if (const GLenum error = validateTexImageFormatType(ctx, format, type, PixelOpTexImage))
      return error;
    break;
  case ImageCall::DrawPixels:
    if (a.width < 0 || a.height < 0)
      return GL_INVALID_VALUE;
    // An empty pixel rectangle draws nothing, so no node is written for it.
    if (a.width == 0 || a.height == 0) {
      skip = true;
      return 0;
    }
    if (const GLenum error = validateTexImageFormatType(ctx, format, type, PixelOpDrawPixelsList))
      return error;
    break;
  case ImageCall::Bitmap:
    if (a.width < 0 || a.height < 0)
      return GL_INVALID_VALUE;
    // A zero-sized bitmap is not skipped: glBitmap still moves the raster position, so its node
    // must be recorded.
    return 0;
  case ImageCall::PolygonStipple:
    return 0;
  case ImageCall::ColorTable: {
    uint32_t target = a.target;
    bool proxy = false;
    if (const GLenum error = validateColorTableArgs(ctx, target, a.width, format, type, proxy))
      return error;
    break;
  }
  case ImageCall::ColorSubTable: {
    uint32_t target = a.target;
    if (const GLenum error = validateColorSubTableArgs(ctx, target, a.start, a.width, format, type))
      return error;
    break;
  }
  case ImageCall::CompressedImage:
  case ImageCall::CompressedSubImage:
    // A negative size names no bytes: recorded as the error the command
    // raises for it.
    return a.imageSize < 0 ? GL_INVALID_VALUE : 0;
  }
  pair = ImagePair{format, type};
  return 0;
}

/// glColorTableEXT's proxy targets run at once, whatever else is wrong.
bool isColorTableProxy(GLenum target) { return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D; }

// GL lets a buffer be read while mapped only if the mapping is persistent, which needs immutable
// storage created with that flag.
bool persistentlyMapped(const BufferObject& buffer) {
  return buffer.immutable && (buffer.accessFlags & GL_MAP_PERSISTENT_BIT);
}

/// The checks of an image read from the bound unpack buffer.
GLenum checkUnpackBuffer(GlContext* ctx, const BufferObject& buffer, const ImageShape& shape,
                         const ImageCallArguments& a, const ImagePair& pair, uint64_t offset) {
  if (buffer.mapped && !persistentlyMapped(buffer))
    return GL_INVALID_OPERATION;
  if (buffer.size <= 0)
    return GL_INVALID_OPERATION;
  const uint64_t size = uint64_t(buffer.size);
  // Compressed data has no pixel layout, so its byte count is its whole extent. The cast cannot
  // wrap, because checkImageCall has already turned a negative size into an error.
  if (compressedImageCall(shape.call))
    return listExtentInside(offset, uint64_t(a.imageSize), size) ? 0 : GL_INVALID_OPERATION;
  const bool oneBit = shape.call == ImageCall::Bitmap || shape.call == ImageCall::PolygonStipple;
  // Offset 6 is accepted for GL_SHORT (unit 2) but refused for GL_FLOAT (unit 4).
  if (!oneBit && offset % typeUnit(a.type) != 0)
    return GL_INVALID_OPERATION;
  // Must come before the casts to uint64_t below, where a negative size would become a huge one.
  // checkImageCall does not itself test the sizes of a TexSubImage.
  if (a.width < 0 || a.height < 0 || a.depth < 0 || a.start < 0)
    return GL_INVALID_OPERATION;
  // A sub-table's extent covers the entries before it too.
  const uint64_t width = uint64_t(a.width) + (shape.call == ImageCall::ColorSubTable ? uint64_t(a.start) : 0);
  const bool bits = pair.typeCode == TypeBitmap;
  const FormatInfo* info = bits ? nullptr : lookupFormatInfo(clientLayoutId(pair.formatClass, pair.typeCode));
  uint64_t extent = 0;
  if ((!bits && !info) ||
      !listClientImageEnd(width, uint64_t(a.height), uint64_t(a.depth), info ? info->bytesPerPixel : 0, bits,
                          ctx->pixelTransfer.unpack, extent) ||
      !listExtentInside(offset, extent, size))
    return GL_INVALID_OPERATION;
  return 0;
}

/// The address of a buffer's byte 0 for reading; null when its store cannot
/// be mapped.
const uint8_t* unpackBufferData(GlContext* ctx, BufferObject& buffer) {
  // Held over the test, the mapping and the cache update, so that they act as one step for other
  // users of the buffer table.
  NameTableLock lock(ctx->bufferTable);
  if (!buffer.cachedCpuPointer || buffer.store.dataChanged) {
    resources::StoreContext stores = storeContextFor(ctx);
    void* mapped = buffer.store.map(stores, 1);
    if (!mapped)
      return nullptr;
    buffer.cachedCpuPointer = mapped;
    buffer.store.dataChanged = 0;
  }
  // dataOffset is added on each call and is not part of the cached pointer, which addresses the
  // start of the mapping.
  return static_cast<const uint8_t*>(buffer.cachedCpuPointer) + buffer.store.dataOffset;
}

// Copies bytes, so the offset need not be aligned for a word access.
void storeWord(uint8_t* node, uint32_t offset, uint32_t value) { std::memcpy(node + offset, &value, 4); }

/// imageSize bytes as they stand: no pixel-store setting applies.
uint8_t* copyCompressedImage(GlContext* ctx, const uint8_t* source, uint32_t bytes) {
  uint8_t* copy = allocDisplayListData(ctx, bytes);
  if (copy)
    std::memcpy(copy, source, bytes);
  return copy;
}

} // namespace

// Copies an image slice by slice from the application's unpack layout to the list's own. Returns
// null for an unknown layout, a null source or a size that is not positive, without setting an
// error; the node then keeps a null image address.
uint8_t* captureImage3DForList(GlContext* ctx, uint32_t f, uint32_t t, int32_t w, int32_t h, int32_t d, uint32_t a,
                               const uint8_t* source) {
  const FormatId id = clientLayoutId(f, t);
  const FormatInfo* info = lookupFormatInfo(id);
  if (!info || !source || w <= 0 || h <= 0 || d <= 0)
    return nullptr;
  const bool oneBit = t == TypeBitmap;
  const uint64_t texel = info->bytesPerPixel;
  const PixelStoreState& unpack = ctx->pixelTransfer.unpack;
  ListImageSizes sizes;
  if (!listImageSizes(uint64_t(w), uint64_t(h), uint64_t(d), texel, oneBit, a, unpack, sizes)) {
    // glEndList finds this value and drops the whole list with GL_OUT_OF_MEMORY; nothing is raised
    // at this point.
    ctx->listError = GL_OUT_OF_MEMORY;
    return nullptr;
  }
  uint8_t* copy = allocDisplayListData(ctx, sizes.total);
  if (!copy)
    return nullptr;
  // The skips are applied to the source address once, so the copy starts at its first wanted
  // pixel. With 4-byte texels, skipPixels 2, skipRows 1, skipImages 0 and a source row of 40
  // bytes, start is source + 48.
  const uint64_t skipBytes = oneBit ? uint64_t(unpack.skipPixels) / 8 : texel * uint64_t(unpack.skipPixels);
  const uint8_t* start = source + sizes.sourceSlice * uint64_t(unpack.skipImages) +
                         sizes.sourceRow * uint64_t(unpack.skipRows) + skipBytes;
  const int32_t pixelStride = int32_t(texel);
  for (int32_t k = 0; k < d; ++k) {
    // The same type describes source and destination, so the source loses its const here.
    const pixel::PixelConvImage from{int16_t(id), w, h, int32_t(sizes.sourceRow), pixelStride, 0,
                                     const_cast<uint8_t*>(start + sizes.sourceSlice * uint64_t(k))};
    pixel::PixelConvImage to{int16_t(id), w, h, int32_t(sizes.copyRow), pixelStride, 0,
                             copy + sizes.slice * uint64_t(k)};
    pixel::copyPixelRows(ctx, from, to, nullptr, 0);
  }
  return copy;
}

// Everything but bitmaps goes through the 3D path with a depth of 1. Bitmaps are handled here
// because they have no whole number of bytes per pixel and may start within a byte.
uint8_t* captureImageForList(GlContext* ctx, uint32_t f, uint32_t t, int32_t w, int32_t h, uint32_t a,
                             const uint8_t* source) {
  if (t != TypeBitmap)
    return captureImage3DForList(ctx, f, t, w, h, 1, a, source);
  if (!source || w <= 0 || h <= 0)
    return nullptr;
  const PixelStoreState& unpack = ctx->pixelTransfer.unpack;
  ListImageSizes sizes;
  if (!listImageSizes(uint64_t(w), uint64_t(h), 1, 0, true, a, unpack, sizes)) {
    ctx->listError = GL_OUT_OF_MEMORY;
    return nullptr;
  }
  uint8_t* copy = allocDisplayListData(ctx, sizes.total);
  if (!copy)
    return nullptr;
  const uint64_t rowLength = uint64_t(unpack.rowLength > 0 ? unpack.rowLength : w);
  // Only whole bytes are skipped here: skipPixels 19 advances 2 bytes and leaves 3 bits, for which
  // skipPixels stays set in rows.
  const uint8_t* start =
      source + sizes.sourceRow * uint64_t(unpack.skipRows) + uint64_t(unpack.skipPixels) / 8;
  // Rows are the row length (or the width) in bits apart, however many
  // bits the first byte skips: the row length is stated so the row reader
  // steps by sourceRow too.
  PixelStoreState rows = unpack;
  rows.rowLength = int32_t(rowLength);
  // start already lies past the skipped rows.
  rows.skipRows = 0;
  ActivePixelStoreScope scope(ctx, rows);
  pixel::unpackBitmapRows(ctx, w, h, start, copy);
  return copy;
}

// While this object lives, the default buffer object is bound for unpacking, so GL reads a pixel
// pointer as a memory address. With an application buffer bound, the captured address would be
// read as an offset into it.
ReplayUnpackBufferHidden::ReplayUnpackBufferHidden(GlContext* ctx)
    : ctx_(ctx), bound_(ctx->vertexArrayBindings.buffers[kPixelUnpackTarget]) {
  ctx->vertexArrayBindings.buffers[kPixelUnpackTarget] = ctx->defaultBufferObject;
}

ReplayUnpackBufferHidden::~ReplayUnpackBufferHidden() {
  ctx_->vertexArrayBindings.buffers[kPixelUnpackTarget] = bound_;
}

// The zeroed record means no skips and no explicit row length, as the captures laid the copy out;
// only the swap flag and the alignment come from the node.
PixelStoreState replayUnpackState(const uint8_t* node, const ImageNodeLayout& layout) {
  PixelStoreState record{};
  record.alignment = kImageAlignment;
  record.compressedSkipPixelsUnset = record.compressedSkipRowsUnset = record.compressedRowLengthUnset =
      record.compressedImageHeightUnset = record.compressedSkipImagesUnset = 1;
  record.swapBytes = node[layout.swapOffset];
  std::memcpy(&record.alignment, node + layout.alignmentOffset, 4);
  return record;
}

// Returns ExecuteNow, with nothing written, for proxy targets, which GL executes instead of
// compiling. Done covers the rest: recorded, recorded as an error, raised at once, skipped or out
// of memory.
ImageRecordResult recordImageCommand(GlContext* ctx, const ImageShape& shape, uint32_t opcode,
                                     const uint32_t* words, uint32_t count, const void* pixels) {
  const ImageCallArguments a = readArguments(shape, words);
  const bool texture = shape.call == ImageCall::TexImage || shape.call == ImageCall::TexSubImage;
  if ((shape.call == ImageCall::TexImage || shape.call == ImageCall::CompressedImage) &&
      isProxyTarget(a.target, shape.dims))
    return ImageRecordResult::ExecuteNow;
  if (shape.call == ImageCall::ColorTable && isColorTableProxy(a.target))
    return ImageRecordResult::ExecuteNow;
  if (texture) {
    const int32_t limit = int32_t(shape.dims == 3 ? ctx->info.limits.texture3DLevelCount
                                                  : ctx->info.limits.textureLevelCount);
    // With a limit of 15, levels 0 to 14 pass. Unlike the errors from checkImageCall, this one is
    // raised during the compile and leaves no node.
    if (a.level < 0 || a.level >= limit) {
      recordGlErrorWithMessage(ctx, GL_INVALID_VALUE,
                               "<level> %d is negative or larger than the maximum allowable           level which "
                               "is %d. ",
                               a.level, limit);
      return ImageRecordResult::Done;
    }
  }
  ImagePair pair;
  bool skip = false;
  if (const GLenum error = checkImageCall(ctx, shape, a, pair, skip)) {
    saveErrorNode(ctx, error);
    return ImageRecordResult::Done;
  }
  if (skip)
    return ImageRecordResult::Done;
  BufferObject* buffer = boundBuffer(ctx, kPixelUnpackTarget);
  // Name 0 is the default object, meaning no buffer is bound: pixels is then a client address,
  // otherwise a byte offset.
  const bool fromBuffer = buffer && buffer->name != 0;
  const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(pixels));
  if (fromBuffer) {
    // Checked whenever the image is read from the buffer, also while a
    // list runs: the copy never reads past the buffer's data.
    if (const GLenum error = checkUnpackBuffer(ctx, *buffer, shape, a, pair, offset)) {
      saveErrorNode(ctx, error);
      return ImageRecordResult::Done;
    }
  }
  const ImageNodeLayout layout = imageNodeLayout(shape.call, count);
  uint8_t* node = allocDisplayListNode(ctx, layout.size, opcode);
  if (!node)
    return ImageRecordResult::Done;
  // The arguments follow the 4-byte opcode in their original order.
  std::memcpy(node + 4, words, 4 * size_t(count));
  const bool compressed = compressedImageCall(shape.call);
  const uint32_t alignment = pair.typeCode == TypeBitmap ? kBitmapAlignment : kImageAlignment;
  if (!compressed) {
    storeWord(node, layout.swapOffset, ctx->pixelTransfer.unpack.swapBytes ? 1 : 0);
    storeWord(node, layout.alignmentOffset, alignment);
  }
  // Cleared before any of the returns below, so a node whose image is absent, empty or could not
  // be copied holds a null address rather than stale bytes.
  std::memset(node + layout.imageOffset, 0, 8);
  // A texture image with a zero dimension is still recorded, because replaying it redefines the
  // level; it just has no pixels to copy.
  const bool empty = (shape.call == ImageCall::TexImage && (a.width == 0 || a.height == 0 || a.depth == 0)) ||
                     (compressed && a.imageSize == 0);
  if ((!fromBuffer && !pixels) || empty)
    return ImageRecordResult::Done;
  const uint8_t* source = static_cast<const uint8_t*>(pixels);
  if (fromBuffer) {
    const uint8_t* data = unpackBufferData(ctx, *buffer);
    if (!data) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return ImageRecordResult::Done;
    }
    // checkUnpackBuffer has already shown that the image lies within the buffer from this offset
    // on.
    source = data + offset;
  }
  uint8_t* copy = compressed ? copyCompressedImage(ctx, source, uint32_t(a.imageSize))
                 : shape.dims == 3 ? captureImage3DForList(ctx, pair.formatClass, pair.typeCode, a.width, a.height,
                                                          a.depth, alignment, source)
                                  : captureImageForList(ctx, pair.formatClass, pair.typeCode, a.width, a.height,
                                                        alignment, source);
  // A failed capture gives a null copy, which stores the same zero as before.
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(copy));
  std::memcpy(node + layout.imageOffset, &address, 8);
  return ImageRecordResult::Done;
}

} // namespace qa
