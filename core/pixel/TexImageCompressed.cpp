// Compressed texture image loads and read-back.
#include "core/pixel/TexImageCompressed.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/pixel/PixelOperands.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TexImageLoad.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include "device/KernelDevice.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <new>

namespace qa {
namespace {

const FormatInfo* levelInfo(const TextureImage& image) {
  // A negative id means the level has no format to look up; the unsigned cast would turn it into a
  // huge index. Callers must be ready for null.
  const int32_t id = pixel::levelFormatId(image);
  return id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
}

/// A block transfer between the client side (client memory or a pixel
/// buffer) and a compressed level, in either direction. The blocks are
/// copied as they are: no path of the two classes converts.
class CompressedBlocksOp : public PixelOp {
public:
  // The level's format id is passed as both source and destination format, so the two sides agree
  // by construction. A level without format info gets class and type 0.
  CompressedBlocksOp(Kind kind, GlContext* ctx, TextureObject* target, const TextureImage& image, int32_t x, int32_t y,
                     int32_t z, int32_t width, int32_t height, int32_t depth, BufferObject* buffer, uintptr_t data)
      : PixelOp(kind, ctx, x, y, z, width, height, depth, levelInfo(image) ? levelInfo(image)->formatClass : 0,
                levelInfo(image) ? levelInfo(image)->typeCode : 0, pixel::levelFormatId(image),
                pixel::levelFormatId(image), data, kind == KindCompressedTexImage) {
    const bool upload = kind == KindCompressedTexImage;
    residencyPair = upload ? MemoryToGpu : GpuToMemory;
    texture = target;
    level = image.level;
    std::unique_ptr<PixelOpOperand> client = takeClientSide(buffer, srcFormat);
    // The level operand is null when its allocation fails. The constructor reports nothing, so
    // users test srcOperand and dstOperand before they ask for the path.
    std::unique_ptr<PixelOpOperand> levelSide(
        new (std::nothrow) PixelTextureOperand(target, image));
    srcOperand = upload ? std::move(client) : std::move(levelSide);
    dstOperand = upload ? std::move(levelSide) : std::move(client);
  }

  void checkFormatConversion(bool& conversion, bool& covered) override {
    conversion = covered = false;
    conversionShader = 26;
  }

protected:
  /// The choice of both classes: the CPU copy wherever one side is in
  /// memory (and everywhere when CPU pixel operations are forced); blocks
  /// between a buffer and the GPU level on the GPU (path 5); an upload
  /// from client memory into the GPU level copies into it (path 6), which
  /// a read-back cannot.
  int32_t chooseBlockPath(bool upload) {
    pathChosen = true;
    isDepthStencil = needsTransfer = gpuCanTransfer = needsFormatConversion = formatConversionCovered = false;
    traceInline = traceUberShader = traceSrcOk = traceDstOk = false;
    if (settings().OGL_cpuPixelOpsEnable != 0) {
      residencyPair = upload ? MemoryToGpu : GpuToMemory;
      path = cpuCopy();
    } else if (computeResidencyPair() == GpuToGpu) {
      path = onGpu(PathGpuBlockCopy, false);
    } else if (upload && residencyPair == MemoryToGpu) {
      path = onGpu(PathBlockUpload, true);
    } else {
      path = cpuCopy();
    }
    tracePath(false, "");
    return path;
  }

private:
  int32_t cpuCopy() {
    srcCpuAccess = dstCpuAccess = true;
    return PathCpuMemcpy;
  }
  // sourceByCpu is true only for the upload from client memory, whose source the CPU still has to
  // read; the destination is left to the GPU on both paths.
  int32_t onGpu(int32_t chosen, bool sourceByCpu) {
    srcCpuAccess = sourceByCpu;
    dstCpuAccess = false;
    conversionClass = ConversionNone;
    traceInline = true;
    return chosen;
  }
};

class CompressedTexImageOp final : public CompressedBlocksOp {
public:
  CompressedTexImageOp(GlContext* ctx, TextureObject* target, const TextureImage& image, int32_t x, int32_t y,
                       int32_t z, int32_t width, int32_t height, int32_t depth, BufferObject* buffer, uintptr_t data)
      : CompressedBlocksOp(KindCompressedTexImage, ctx, target, image, x, y, z, width, height, depth, buffer, data) {}
  int32_t choosePath() override { return chooseBlockPath(true); }
};

class CompressedGetTexImageOp final : public CompressedBlocksOp {
public:
  CompressedGetTexImageOp(GlContext* ctx, TextureObject* target, const TextureImage& image, BufferObject* buffer,
                          uintptr_t data)
      : CompressedBlocksOp(KindCompressedGetTexImage, ctx, target, image, 0, 0, 0, image.width, image.height,
                           image.depth, buffer, data) {}
  int32_t choosePath() override { return chooseBlockPath(false); }
};

int32_t blocksOver(int32_t offset, int32_t size, uint32_t block) {
  // Counts the blocks a span touches: the end rounds up, the start rounds down. With blocks of 4,
  // offset 2 and size 4 give 9 / 4 - 2 / 4 = 2, because texels 2 to 5 straddle two blocks; offset
  // 4 and size 0 give 1 - 1 = 0. A block size of 0 counts as 1.
  const int32_t b = int32_t(block ? block : 1);
  return (offset + size + b - 1) / b - offset / b;
}

/// The region in blocks of the level's format.
struct BlockRegion {
  int32_t x, y, z, width, height, depth;
};

BlockRegion toBlocks(const PixelFormatDescriptor& format, int32_t x, int32_t y, int32_t z, int32_t width,
                     int32_t height, int32_t depth) {
  // A side the format leaves at 0 counts as one texel per block, which keeps the divisions
  // defined. A 10 x 6 level in 4 x 4 blocks becomes 3 x 2 blocks, the partial ones at the edge
  // included.
  const uint32_t bw = format.blockWidth ? format.blockWidth : 1;
  const uint32_t bh = format.blockHeight ? format.blockHeight : 1;
  const uint32_t bd = format.blockDepth ? format.blockDepth : 1;
  return {x / int32_t(bw),          y / int32_t(bh),           z / int32_t(bd),
          blocksOver(x, width, bw), blocksOver(y, height, bh), blocksOver(z, depth, bd)};
}

/// One slice of client blocks gathered row after row into \p scratch
/// and patched there: the image the level then takes instead.
PixelConvImage patchedSlice(const PixelConvImage& client, uint8_t* scratch) {
  // Rows are packed without gaps so that the patch can run over width x height consecutive blocks,
  // where the client's own stride may leave gaps. scratch must hold that many blocks; the client's
  // memory is only read.
  const uint64_t rowBytes = uint64_t(client.width) * kAstcBlockBytes;
  for (int32_t y = 0; y < client.height; ++y)
    std::memcpy(scratch + uint64_t(y) * rowBytes, static_cast<const uint8_t*>(client.data) + int64_t(y) * client.rowStride,
                size_t(rowBytes));
  patchAstcVoidExtentBlocks(scratch, uint64_t(client.width) * uint64_t(client.height));
  // Format, size and pixel stride carry over. The result points into scratch, so it holds only
  // until the next slice is gathered there.
  PixelConvImage patched = client;
  patched.data = scratch;
  patched.rowStride = int64_t(rowBytes);
  return patched;
}

/// Copies the region's blocks, slice after slice, between the client
/// blocks at \p client and the mapped level; with \p scratch (room for
/// one slice of blocks) each uploaded slice is patched there first.
void copyBlocks(const pixel::LevelMapping& level, const BlockRegion& r, int64_t blockBytes,
                const CompressedClientLayout& layout, uint8_t* client, int32_t formatId, bool upload,
                uint8_t* scratch) {
  PixelConvImage side{};
  side.format = FormatId(formatId);
  side.width = r.width;
  side.height = r.height;
  side.rowStride = layout.rowStride;
  side.pixelStride = blockBytes;
  uint8_t* at = client + layout.skipBytes;
  for (int32_t s = 0; s < r.depth; ++s) {
    // Client slices lie r.height block rows apart: with 4 rows of 64 bytes, slice 2 starts 512
    // bytes in. Starting the product in 64 bits keeps large volumes from overflowing.
    side.data = at + int64_t(s) * r.height * layout.rowStride;
    pixel::LevelRegion blocks{};
    if (!level.region(uint32_t(r.z + s), r.x, r.y, r.width, r.height, blocks))
      continue;
    if (upload)
      pixel::writeLevelRows(scratch ? patchedSlice(side, scratch) : side, blocks, true, 0);
    else
      pixel::readLevelRows(blocks, side, true, 0);
  }
}

/// What a read-back of a level was bounded by: its format and size.
struct LevelShape {
  const PixelFormatDescriptor* format;
  int32_t width, height, depth;

  bool operator==(const LevelShape& other) const {
    return format == other.format && width == other.width && height == other.height && depth == other.depth;
  }
};

LevelShape levelShapeOf(const TextureImage& image) { return {image.format, image.width, image.height, image.depth}; }

bool gainCompressedStorage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level) {
  if (ensureTextureLevelStorage(ctx, texture, face, level))
    return true;
  // A level without storage must not look defined, so the image is emptied and its bit leaves the
  // face's mask in the same step; level 3 clears the bit of value 8. The caller only has to
  // return.
  resetTextureImageToEmpty(*textureImage(texture, face, level));
  texture->faces[face].allocatedLevelMask &= ~(1u << level);
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

/// The load core: one choice of path, the two sides mapped, the blocks
/// copied; no retry and no error.
void compressedTexImageLoad(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                            int32_t z, int32_t width, int32_t height, int32_t depth, const void* data,
                            bool ignoreUnpackBuffer) {
  const TextureImage& image = *textureImage(texture, face, level);
  const FormatInfo* info = levelInfo(image);
  if (!info || !image.format)
    return;
  BufferObject* unpack = ignoreUnpackBuffer ? nullptr : pixel::boundPixelBuffer(ctx, kPixelStoreUnpack);
  CompressedTexImageOp op(ctx, texture, image, x, y, z, width, height, depth, unpack,
                          reinterpret_cast<uintptr_t>(data));
  // The operands are tested first, so no path is asked of an op that lacks a side. Only PathError
  // stops the load; on any other path the blocks are copied through the mappings below.
  if (!op.srcOperand || !op.dstOperand || op.getPath() == PixelOp::PathError)
    return;
  // The images' tracking hears of the write as of every other CPU write.
  const CpuWrittenRegion region{x, y, z, width, height, depth};
  settleImagesBeforeCpuWrite(ctx, *texture, face, image, region);
  pixel::PixelBufferMapping buffer(ctx, unpack, GL_READ_ONLY);
  pixel::LevelMapping destination(ctx, texture, image, true);
  if ((unpack && !buffer.base()) || !destination.mapped())
    return;
  const uint8_t* source =
      unpack ? buffer.base() + reinterpret_cast<uintptr_t>(data) : static_cast<const uint8_t*>(data);
  const BlockRegion blocks = toBlocks(*image.format, x, y, z, width, height, depth);
  const PixelStoreState* active = ctx->pixelTransfer.activePixelStore;
  const CompressedClientLayout layout = compressedClientLayout(active ? *active : ctx->pixelTransfer.unpack,
                                                               blocks.width, blocks.height, info->bytesPerPixel);
  std::unique_ptr<uint8_t[]> scratch;
  // Scratch is made only when the patch applies, and a null scratch is what tells copyBlocks to
  // write the client blocks directly. The size test protects patchedSlice, which assumes
  // kAstcBlockBytes for each block.
  if (astcVoidExtentPatchApplies(ctx, image.internalFormat) && info->bytesPerPixel == kAstcBlockBytes) {
    scratch.reset(new (std::nothrow) uint8_t[size_t(blocks.width) * size_t(blocks.height) * kAstcBlockBytes]);
    if (!scratch) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
  }
  copyBlocks(destination, blocks, info->bytesPerPixel, layout, const_cast<uint8_t*>(source), op.dstFormat, true,
             scratch.get());
  noteImagesCpuWritten(ctx, *texture, face, image, region);
}

} // namespace

bool astcVoidExtentPatchApplies(const GlContext* ctx, uint32_t internalFormat) {
  // The range ends at the 12x12 linear format; the sRGB ASTC formats have values of their own
  // above it and are not patched.
  return ctx->kernelDevice && ctx->kernelDevice->astcVoidExtentColorWa &&
         internalFormat >= GL_COMPRESSED_RGBA_ASTC_4x4_KHR && internalFormat <= GL_COMPRESSED_RGBA_ASTC_12x12_KHR;
}

void patchAstcVoidExtentBlocks(uint8_t* blocks, uint64_t count) {
  constexpr uint32_t kColourBytes[] = {8, 10, 12, 14};
  for (uint64_t b = 0; b < count; ++b) {
    uint8_t* block = blocks + b * kAstcBlockBytes;
    // A void-extent block starts with the nine low bits 0x1FC, that is byte 0xFC and bit 0 of the
    // next byte. Bit 1 of that byte marks the HDR form, which is left alone.
    const bool ldrVoidExtent = block[0] == 0xFC && (block[1] & 1u) && !(block[1] & 2u);
    if (!ldrVoidExtent)
      continue;
    for (uint32_t at : kColourBytes) {
      // The four colour channels are 16-bit little-endian values in bytes 8 to 15. Bytes 02 00
      // read as 2 and become 0; a channel of 0 or of 4 and more stays as it is.
      const uint32_t value = uint32_t(block[at]) | uint32_t(block[at + 1]) << 8;
      if (value >= 1 && value <= 3)
        block[at] = block[at + 1] = 0;
    }
  }
}

CompressedClientLayout compressedClientLayout(const PixelStoreState& record, int64_t widthBlocks, int64_t heightBlocks,
                                              int64_t blockBytes) {
  const int64_t size = record.compressedBlockSize;
  const int64_t bw = record.compressedBlockWidth, bh = record.compressedBlockHeight;
  const int64_t bd = record.compressedBlockDepth;
  // The row length counts only with a block width to divide by; otherwise rows are taken as tight.
  // A row length of 10 with 4-wide blocks of 16 bytes rounds up to 3 blocks, a stride of 48, where
  // a region 2 blocks wide would alone give 32.
  const bool rowLengthApplies = record.rowLength > 0 && !record.compressedRowLengthUnset && bw > 0;
  const int64_t blocksPerRow = rowLengthApplies ? (record.rowLength + bw - 1) / bw : widthBlocks;
  CompressedClientLayout layout{};
  layout.rowStride = rowLengthApplies ? blocksPerRow * size : widthBlocks * blockBytes;
  // Each skip is cut to whole blocks before scaling and is left out when its block dimension is 0.
  // With the same 3-block rows, 8 skipped pixels add 2 x 16 = 32 bytes, and 4 skipped rows of
  // 4-high blocks add 3 x 1 x 16 = 48.
  if (!record.compressedSkipPixelsUnset && bw > 0)
    layout.skipBytes += record.skipPixels / bw * size;
  if (!record.compressedSkipRowsUnset && bh > 0)
    layout.skipBytes += blocksPerRow * (record.skipRows / bh) * size;
  if (!record.compressedSkipImagesUnset && bd > 0)
    layout.skipBytes += blocksPerRow * heightBlocks * (record.skipImages / bd) * size;
  return layout;
}

void loadCompressedTextureImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t width,
                                int32_t height, int32_t depth, const void* data) {
  texture->lastImageCompressed = 1;
  releaseTextureLevel(ctx, texture, face, level);
  // The product is taken in 64 bits: 65536 x 65536 x 1 would wrap to 0 in 32 bits and pass for an
  // empty image. The old level is already released by now, so an empty image replaces it with
  // nothing.
  if (int64_t(width) * height * depth == 0)
    return;
  if (!gainCompressedStorage(ctx, texture, face, level))
    return;
  // Null data with no unpack buffer only gives the level its storage and copies nothing into it;
  // with a buffer bound, null is offset 0 and the load goes on.
  if (!data && !pixel::boundPixelBuffer(ctx, kPixelStoreUnpack))
    return;
  compressedTexImageLoad(ctx, texture, face, level, 0, 0, 0, width, height, depth, data, false);
}

void loadCompressedTextureSubImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x,
                                   int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, const void* data,
                                   bool ignoreUnpackBuffer) {
  if (int64_t(width) * height * depth == 0)
    return;
  // Unlike a full image load, the level is not released first, because the blocks outside the
  // region have to survive.
  if (!gainCompressedStorage(ctx, texture, face, level))
    return;
  compressedTexImageLoad(ctx, texture, face, level, x, y, z, width, height, depth, data, ignoreUnpackBuffer);
}

void getCompressedTexImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, void* data) {
  const TextureImage& image = *textureImage(texture, face, level);
  const FormatInfo* info = levelInfo(image);
  if (!info || !image.format)
    return;
  const LevelShape before = levelShapeOf(image);
  BufferObject* pack = pixel::boundPixelBuffer(ctx, kPixelStorePack);
  CompressedGetTexImageOp op(ctx, texture, image, pack, reinterpret_cast<uintptr_t>(data));
  generateMipmaps(ctx, texture, texture->baseLevel);
  // Generation defines a marked level anew from an uncompressed base: its
  // blocks are gone, and the caller bounded the read by those blocks.
  if (!(levelShapeOf(*textureImage(texture, face, level)) == before))
    return;
  if (!op.srcOperand || !op.dstOperand || op.getPath() == PixelOp::PathError)
    return;
  // The level is mapped only after generation has run and the shape was confirmed, so the block
  // counts taken from image match what the caller's destination was bounded by.
  pixel::LevelMapping source(ctx, texture, image, false);
  pixel::PixelBufferMapping buffer(ctx, pack, GL_READ_WRITE);
  if (!source.mapped() || (pack && !buffer.base()))
    return;
  uint8_t* client = pack ? buffer.base() + reinterpret_cast<uintptr_t>(data) : static_cast<uint8_t*>(data);
  const BlockRegion blocks = toBlocks(*image.format, 0, 0, 0, image.width, image.height, image.depth);
  const CompressedClientLayout layout =
      compressedClientLayout(ctx->pixelTransfer.pack, blocks.width, blocks.height, info->bytesPerPixel);
  copyBlocks(source, blocks, info->bytesPerPixel, layout, client, op.srcFormat, false, nullptr);
}

} // namespace qa
