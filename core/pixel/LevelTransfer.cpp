// The CPU sides of the texture image transfers.
#include "core/pixel/detail/LevelTransfer.h"

#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/BlockCompressExecutor.h"
#include "core/pixel/CpuMemcpyExecutor.h"
#include "core/pixel/FormatConverterExecutor.h"
#include "core/pixel/PixelConvChain.h"
#include "core/pixel/PixelOperands.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/RowCopy.h"
#include "core/pixel/codecs/BlockCodecTable.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureImageMapping.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace qa::pixel {
namespace {

/// The face of \p texture whose level \p image is; 0 when none is.
uint32_t faceOfLevelImage(const TextureObject* texture, const TextureImage& image) {
  // A negative level skips the search, because the unsigned cast would turn it into a huge index.
  // The match is by address, so the image has to be the texture's own record and not a copy of it.
  for (uint32_t face = 0; texture && image.level >= 0 && face < texture->faceCount; ++face)
    if (textureImage(texture, face, uint32_t(image.level)) == &image)
      return face;
  return 0;
}

/// The layout the CPU walks a mapped level in: linear in its own block,
/// else the tiling of the texture memory it lives in.
uint8_t mappedLevelTiling(const TextureObject* texture, const TextureImage& image, const uint8_t* base) {
  // Mapping hands back either the level's own system-memory block or an address in the texture's
  // surface. Comparing the address with the block tells the two apart without asking which layout
  // is active.
  if (base == image.placement.dataBlock)
    return kMappedLinear;
  const GpuResource* memory = resources::getTextureLevelResource(texture);
  return memory ? resources::mappedTilingOfResource(*memory) : kMappedLinear;
}

} // namespace

// Without an active layout or a texture nothing is mapped, and region() then refuses each request
// because there is no base.
LevelMapping::LevelMapping(GlContext* ctx, TextureObject* texture, const TextureImage& image, bool write)
    : image_(image), texture_(texture), ctx_(ctx), write_(write) {
  layout_ = image.activeLayout;
  if (!layout_ || !texture)
    return;
  face_ = faceOfLevelImage(texture, image);
  // The mapping call takes a mutable image, and the mapped address is read back from the image's
  // mappedBase, so the const reference has to be cast.
  TextureImage& level = const_cast<TextureImage&>(image);
  held_ = mapTextureImage(ctx, *texture, face_, level, write ? 1 : 0, ImageMapNotice::ReadsReadWrite);
  if (held_) {
    base_ = level.mappedBase;
    tiling_ = mappedLevelTiling(texture, image, base_);
  }
}

// A write maps the operation's destination operand, a read its source operand. Only the raw
// pointers are kept, so the operation and that operand must outlive this object, whose destructor
// unmaps through them.
LevelMapping::LevelMapping(PixelOp& op, const TextureImage& image, bool write)
    : image_(image), texture_(op.texture), ctx_(op.context), write_(write), op_(&op),
      operand_(write ? op.dstOperand.get() : op.srcOperand.get()) {
  layout_ = image.activeLayout;
  if (!layout_ || !texture_ || !operand_)
    return;
  void* address = nullptr;
  held_ = operand_->map(op, &address, write ? PixelOpOperand::kMapWrite : PixelOpOperand::kMapRead);
  if (held_) {
    base_ = static_cast<uint8_t*>(address);
    tiling_ = mappedLevelTiling(texture_, image, base_);
  }
}

LevelMapping::~LevelMapping() {
  if (!held_)
    return;
  // The release has to match the way the level was mapped: an operand undoes its own map, and
  // otherwise the image is released on the face found at construction.
  if (operand_)
    operand_->unmap(*op_, !write_);
  else
    releaseTextureImage(ctx_, texture_, face_, &const_cast<TextureImage&>(image_));
}

// Slice 0 is accepted even when the layout has no offset table, and then starts at offset 0; a
// later slice needs an entry of its own. x and y count units of texelBytes, which is why
// blockRegion() divides them first. Neither the origin nor the size is checked against the image
// here.
bool LevelMapping::region(uint32_t slice, int32_t x, int32_t y, int32_t width, int32_t height, LevelRegion& out) const {
  if (!base_ || (slice > 0 && slice >= layout_->entryCount))
    return false;
  const int32_t id = levelFormatId(image_);
  const FormatInfo* info = id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
  if (!info)
    return false;
  const uint64_t place = layout_->entryCount ? offsetEntry(*layout_, slice).lockOffset : 0;
  out.base = base_;
  out.tiling = tiling_;
  out.texelBytes = info->bytesPerPixel;
  if (layout_->pitch == 0) {
    // A one-dimensional surface records no pitch: each slice is a single
    // linear row at its place.
    if (image_.heightBlocks > 1)
      return false;
    // With no pitch to divide by, the whole slice offset goes into byteX. The pitch is the row's
    // own size, for example 64 units of 4 bytes give 256, and is kept at 1 or more for an empty
    // row.
    out.pitch = std::max<int64_t>(int64_t(image_.widthBlocks) * out.texelBytes, 1);
    out.tiling = kMappedLinear;
    out.firstRow = y;
    out.byteX = int64_t(place) + int64_t(x) * out.texelBytes;
  } else {
    out.pitch = layout_->pitch;
    // The slice's byte offset is split into a row and a position in that row, because a tiled
    // surface is addressed by coordinates and not by linear offsets. With pitch 256, offset 1040,
    // y 2, x 3 and 4-byte texels, firstRow is 4 + 2 = 6 and byteX is 16 + 12 = 28.
    out.firstRow = int64_t(place / layout_->pitch) + y;
    out.byteX = int64_t(place % layout_->pitch) + int64_t(x) * out.texelBytes;
  }
  out.format = FormatId(id);
  out.width = width;
  out.height = height;
  return true;
}

bool LevelMapping::blockRegion(uint32_t slice, int32_t x, int32_t y, int32_t width, int32_t height,
                               LevelRegion& out) const {
  // Only the origin is turned into blocks: texel (8, 4) with 4x4 blocks becomes block (2, 1).
  // Width and height stay in texels, as the functions that take such a region round them up to
  // whole blocks themselves. A missing format or a zero block size counts as 1.
  const int32_t bw = image_.format && image_.format->blockWidth ? image_.format->blockWidth : 1;
  const int32_t bh = image_.format && image_.format->blockHeight ? image_.format->blockHeight : 1;
  return region(slice, x / bw, y / bh, width, height, out);
}

BufferObject* boundPixelBuffer(const GlContext* ctx, uint32_t selector) {
  // Every selector other than pack is taken as unpack, so the index stays within the two pixel
  // buffer bindings.
  const uint32_t binding = selector == kPixelStorePack ? kPixelStorePack : kPixelStoreUnpack;
  BufferObject* buffer = ctx->vertexArrayBindings.buffers[binding];
  return buffer && buffer->name && buffer->size > 0 ? buffer : nullptr;
}

PixelBufferMapping::PixelBufferMapping(GlContext* ctx, BufferObject* buffer, uint32_t access)
    : stores_(storeContextFor(ctx)), buffer_(buffer) {
  // A null buffer is allowed and leaves the base null. The destructor unmaps only when a base was
  // obtained, so a failed map is not followed by an unmap.
  if (buffer_)
    base_ = static_cast<uint8_t*>(resources::mapBufferStoreForAccess(stores_, buffer_->store, access));
}

PixelBufferMapping::~PixelBufferMapping() {
  if (base_)
    buffer_->store.unmap(stores_);
}

namespace {

/// The rules of checkPixelBufferRange with the extent the transfer spans
/// from the offset (-1: no layout) and the element size offsets must be a
/// multiple of.
GLenum checkPixelBufferExtent(const GlContext* ctx, uint32_t selector, const void* pixels, int64_t extent,
                              uint32_t element) {
  const BufferObject* buffer =
      ctx->vertexArrayBindings.buffers[selector == kPixelStorePack ? kPixelStorePack : kPixelStoreUnpack];
  // With no named buffer bound, pixels is a client address and there is no size to check it
  // against, so the result is 0, no error. The same holds while a display list is executed.
  if (!buffer || !buffer->name || ctx->displayListExecution)
    return 0;
  // A mapped buffer can take part in a transfer only if its storage is immutable and was created
  // with the persistent bit; any other mapping is an invalid operation.
  const bool persistentlyMapped = buffer->immutable && (buffer->accessFlags & GL_MAP_PERSISTENT_BIT);
  if ((buffer->mapped && !persistentlyMapped) || buffer->size <= 0)
    return GL_INVALID_OPERATION;
  // While a buffer is bound, the pointer argument carries a byte offset into it.
  const uintptr_t offset = reinterpret_cast<uintptr_t>(pixels);
  if (element > 1 && offset % element != 0)
    return GL_INVALID_OPERATION;
  // The order of these tests matters. A negative extent goes first, since subtracting it from the
  // maximum would overflow; the second test then proves that offset plus extent fits in 64 bits
  // before they are added. For a buffer of 1024 bytes and an extent of 1000, offset 24 passes and
  // offset 28 fails.
  if (extent < 0 || offset > uintptr_t(std::numeric_limits<int64_t>::max() - extent) ||
      int64_t(offset) + extent > buffer->size)
    return GL_INVALID_OPERATION;
  return 0;
}

} // namespace

GLenum checkPixelBufferRange(const GlContext* ctx, uint32_t selector, const void* pixels, int32_t width, int32_t height,
                             int32_t depth, uint32_t formatClass, uint32_t typeCode) {
  // 64-bit throughout: huge skips or row lengths must not wrap into an
  // extent the buffer seems to hold.
  const int64_t extent = computeClientImageOffset(ctx, selector, width, height, depth, typeCode, formatClass);
  // Offsets must be multiples of the component size: with a 4-byte component type, offset 6 is
  // refused even if the extent fits.
  return checkPixelBufferExtent(ctx, selector, pixels, extent, componentTypeByteSize(typeCode));
}

GLenum checkCompressedPixelBufferRange(const GlContext* ctx, uint32_t selector, const void* pixels, int64_t bytes) {
  // Compressed data is a plain run of bytes, so an element size of 1 switches the alignment test
  // off.
  return checkPixelBufferExtent(ctx, selector, pixels, bytes, 1);
}

bool describeClientSlice(const GlContext* ctx, int32_t width, int32_t height, int32_t imageIndex, FormatId format,
                         uint8_t* base, PixelConvImage& out, uint32_t& swapUnit) {
  // When the description fails, neither out nor swapUnit has been written, so callers may use them
  // only after a true result. A nonzero swapUnit leaves the byte reversal to whoever moves the
  // rows.
  ClientImageDescription client{};
  if (!describeClientImage(ctx, width, height, imageIndex, format, 1, base, client))
    return false;
  out.format = format;
  out.width = client.width;
  out.height = client.height;
  out.rowStride = client.image.rowPitch;
  out.pixelStride = client.image.bytesPerTexel;
  out.colourSpace = 0;
  out.data = client.image.data;
  swapUnit = client.swapUnit;
  return true;
}

// The -1 for an image without a format must be tested before the id is cast to unsigned for a
// table lookup.
int32_t levelFormatId(const TextureImage& image) { return image.format ? image.format->formatId : -1; }

bool layoutsShareBytes(int32_t first, int32_t second) {
  if (first < 0 || second < 0)
    return false;
  const FormatInfo* a = lookupFormatInfo(uint32_t(first));
  const FormatInfo* b = lookupFormatInfo(uint32_t(second));
  if (!a || !b)
    return false;
  // Two ids share bytes when they are equal, when either names the other as its equivalent, or
  // when both name the same third one. The kNoFormatId test keeps two formats without an
  // equivalent from matching each other.
  return first == second || a->equivalentId == uint32_t(second) || b->equivalentId == uint32_t(first) ||
         (a->equivalentId != kNoFormatId && a->equivalentId == b->equivalentId);
}

bool levelInSystemCopy(const TextureImage& image) {
  return image.activeLayout == &image.placement && image.placement.dataBlock;
}

namespace {

/// One row of \p image at \p data.
PixelConvImage rowOf(const PixelConvImage& image, uint8_t* data) {
  PixelConvImage row = image;
  row.height = 1;
  row.data = data;
  return row;
}

/// The staging rows of a transfer: one level row, and one client row when
/// the client's units are byte-reversed.
struct StagingRows {
  // Allocation failure does not throw; ready() reports it. The client row is sized from the
  // swapUnit parameter and not from the member swap, which is declared last and so is not yet set
  // at that point.
  StagingRows(int64_t levelBytes, int64_t clientBytes, uint32_t swapUnit)
      : level(new (std::nothrow) uint8_t[size_t(levelBytes)]),
        client(swapUnit ? new (std::nothrow) uint8_t[size_t(clientBytes)] : nullptr), swap(swapUnit) {}
  bool ready() const { return level && (!swap || client); }
  std::unique_ptr<uint8_t[]> level;
  std::unique_ptr<uint8_t[]> client;
  uint32_t swap;
};

bool copiesVerbatim(const PixelConvImage& client, const LevelRegion& level, bool plainCopy) {
  // The caller's plainCopy is not enough alone: a 3-byte client texel against a 4-byte level texel
  // still goes through conversion, since a byte copy would shift each texel after the first.
  return plainCopy && client.pixelStride == level.texelBytes;
}

PixelConvImage levelRowImage(const LevelRegion& level, uint8_t* data) {
  PixelConvImage row{};
  row.format = level.format;
  row.width = level.width;
  row.height = 1;
  row.rowStride = level.pitch;
  row.pixelStride = level.texelBytes;
  row.data = data;
  return row;
}

} // namespace

// The number of rows and texels comes from the level region; the client image supplies only its
// address, strides and format. Both failure returns come before the first write, so a false result
// leaves the level untouched.
bool writeLevelRows(const PixelConvImage& client, const LevelRegion& level, bool plainCopy, uint32_t swapUnit) {
  const bool verbatim = copiesVerbatim(client, level, plainCopy);
  if (!verbatim && !canConvertFormats(client.format, level.format))
    return false;
  const int64_t levelBytes = level.texelBytes * level.width;
  const int64_t clientBytes = client.pixelStride * level.width;
  // Bytes that need neither conversion nor reversal go straight from client memory to the surface,
  // with no staging row.
  if (verbatim && !swapUnit) {
    copySurfaceRows(level.base, level.pitch, level.tiling, level.firstRow, level.height, level.byteX, levelBytes,
                    static_cast<uint8_t*>(client.data), client.rowStride, true);
    return true;
  }
  StagingRows staging(levelBytes, clientBytes, swapUnit);
  if (!staging.ready())
    return false;
  for (int32_t r = 0; r < level.height; ++r) {
    uint8_t* from = static_cast<uint8_t*>(client.data) + int64_t(r) * client.rowStride;
    if (swapUnit) {
      // The reversal goes into a staging row so that the client's own memory is not changed, and
      // it comes before the conversion, which has to read the units in native order.
      copyRowSwapped(staging.client.get(), from, uint64_t(clientBytes), swapUnit);
      from = staging.client.get();
    }
    uint8_t* texels = from;
    if (!verbatim) {
      convertImageByPixels(rowOf(client, from), levelRowImage(level, staging.level.get()), false);
      texels = staging.level.get();
    }
    // The surface row is named by number and not by pointer, since the rows of a tiled surface do
    // not lie one pitch apart in memory.
    copySurfaceSpan(level.base, level.pitch, level.tiling, level.firstRow + r, level.byteX, levelBytes, texels, true);
  }
  return true;
}

bool readLevelRows(const LevelRegion& level, const PixelConvImage& client, bool plainCopy, uint32_t swapUnit) {
  const bool verbatim = copiesVerbatim(client, level, plainCopy);
  if (!verbatim && !canConvertFormats(level.format, client.format))
    return false;
  const int64_t levelBytes = level.texelBytes * level.width;
  const int64_t clientBytes = client.pixelStride * level.width;
  // Unlike writeLevelRows(), each row passes through the staging row here, even when the bytes are
  // copied as they are.
  StagingRows staging(levelBytes, clientBytes, swapUnit);
  if (!staging.ready())
    return false;
  for (int32_t r = 0; r < level.height; ++r) {
    uint8_t* to = static_cast<uint8_t*>(client.data) + int64_t(r) * client.rowStride;
    // The order is the reverse of a write: texels are converted first and their units reversed
    // last. With a swap the converted row therefore lands in staging, and the reversal writes it
    // to the client.
    uint8_t* converted = swapUnit ? staging.client.get() : to;
    copySurfaceSpan(level.base, level.pitch, level.tiling, level.firstRow + r, level.byteX, levelBytes,
                    staging.level.get(), false);
    if (verbatim)
      std::memcpy(converted, staging.level.get(), size_t(levelBytes));
    else
      convertImageByPixels(levelRowImage(level, staging.level.get()), rowOf(client, converted), false);
    if (swapUnit)
      copyRowSwapped(to, converted, uint64_t(clientBytes), swapUnit);
  }
  return true;
}

namespace {

/// The executor of the operation's path: the CPU conversion loops on
/// path 7, the format converter otherwise.
void runLevelExecutor(PixelOp& op, int32_t pitch, const PixelStoreState& store) {
  if (op.path == PixelOp::PathSmallCpuConvert)
    op.runCpuConvert(pitch, store);
  else
    runPixelOpConverter(op, pitch, store);
}

} // namespace

// The executor reads or writes through the operation's operand, so that operand is pointed at the
// level itself when its memory is linear, and at a packed staging image when it is tiled.
bool convertLevelRegion(PixelOp& op, const LevelRegion& level, const PixelStoreState& store, bool upload) {
  const BlockCodecRecord* codec = lookupBlockCodec(uint32_t(level.format));
  // A level stored in blocks is walked by rows of blocks; the executor
  // takes its pitch as that of a row of texels each counted at its block's
  // bytes (the block row's pitch times the block width) and divides it
  // back.
  const int64_t blockWidth = codec ? codec->blockWidth : 1;
  const int64_t blockHeight = codec ? codec->blockHeight : 1;
  // Partial blocks count as whole ones. A region of 10x6 texels in 4x4 blocks of 16 bytes has rows
  // of 3 blocks, 48 bytes, and 2 such rows; the staging pitch passed on is 48 * 4 = 192.
  const int64_t rowBytes = (level.width + blockWidth - 1) / blockWidth * level.texelBytes;
  const int64_t rows = (level.height + blockHeight - 1) / blockHeight;
  PixelOpOperand& side = upload ? *op.dstOperand : *op.srcOperand;
  if (level.tiling == kMappedLinear) {
    // The executor takes a 32-bit pitch, so the scaled value is checked before it is narrowed. The
    // tiled path makes the same check on its packed pitch.
    if (level.pitch * blockWidth > std::numeric_limits<int32_t>::max())
      return false;
    // In linear memory the row and byte position that region() split apart are simply joined again
    // into one address.
    side.setMapping(level.base + level.firstRow * level.pitch + level.byteX, true);
    runLevelExecutor(op, int32_t(level.pitch * blockWidth), store);
    return true;
  }
  if (rowBytes * blockWidth > std::numeric_limits<int32_t>::max())
    return false;
  std::unique_ptr<uint8_t[]> staging(new (std::nothrow) uint8_t[size_t(rowBytes * rows)]);
  if (!staging)
    return false;
  // Runs only for a read: the staging image must hold the level's texels before the executor
  // consumes them. Its counterpart after the executor runs only for an upload, when the results
  // exist to be written out.
  for (int64_t r = 0; !upload && r < rows; ++r)
    copySurfaceSpan(level.base, level.pitch, level.tiling, level.firstRow + r, level.byteX, rowBytes,
                    staging.get() + r * rowBytes, false);
  side.setMapping(staging.get(), true);
  runLevelExecutor(op, int32_t(rowBytes * blockWidth), store);
  for (int64_t r = 0; upload && r < rows; ++r)
    copySurfaceSpan(level.base, level.pitch, level.tiling, level.firstRow + r, level.byteX, rowBytes,
                    staging.get() + r * rowBytes, true);
  return true;
}

bool copyLevelRegion(PixelOp& op, const LevelRegion& level, bool upload) {
  if (level.pitch > std::numeric_limits<int32_t>::max())
    return false;
  PixelOpOperand& side = upload ? *op.dstOperand : *op.srcOperand;
  CpuMemcpyExecutor copy(op, upload ? CpuMemcpyUnpackAlso : CpuMemcpyPack, int32_t(level.pitch));
  if (level.tiling == kMappedLinear) {
    // A linear level is addressed at the region's first byte. A tiled one keeps the surface's base
    // and hands the row and byte position to the executor separately, as no single linear address
    // describes the region. Either must be set before run().
    side.setMapping(level.base + level.firstRow * level.pitch + level.byteX, true);
  } else {
    side.setMapping(level.base, true);
    copy.placeInTiledSurface(level.tiling, level.firstRow, level.byteX);
  }
  copy.run();
  return true;
}

bool isCpuBlockCodecFormat(int32_t format) { return format >= 0 && lookupBlockCodec(uint32_t(format)); }

namespace {

/// The blocks of a blockRegion() staged in client memory, rows of blocks
/// packed one after another.
struct StagedBlocks {
  StagedBlocks(const LevelRegion& region, const BlockCodecRecord& codec)
      : rowBytes(int64_t(region.width + codec.blockWidth - 1) / codec.blockWidth * region.texelBytes),
        rows((int64_t(region.height) + codec.blockHeight - 1) / codec.blockHeight),
        bytes(new (std::nothrow) uint8_t[size_t(rowBytes * rows)]) {}

  /// The staged blocks as the converter sees them: sRGB when the level's
  /// format is one.
  PixelConvImage image(const LevelRegion& region) const {
    // A format counts as sRGB when its descriptor names a linear surface format different from its
    // own. A layout without a descriptor is taken as linear.
    const PixelFormatDescriptor* row = pixelFormatOfLayout(int16_t(region.format));
    const uint8_t srgb = row && row->surfaceFormat != row->linearSurfaceFormat ? 1 : 0;
    // Width and height stay in texels, while the row stride is that of a row of blocks and the
    // pixel stride is the size of one block.
    return {int16_t(region.format), region.width, region.height, int32_t(rowBytes), int32_t(region.texelBytes), srgb,
            bytes.get()};
  }

  // rowBytes and rows must stay declared before bytes, because members are initialised in
  // declaration order and the allocation uses both. A region of 5x9 texels in 4x4 blocks of 8
  // bytes gives 16 bytes by 3 rows, 48 in all.
  const int64_t rowBytes;
  const int64_t rows;
  std::unique_ptr<uint8_t[]> bytes;
};

/// Whether the context's chain, as the last builder left it, converts.
bool builtChainConverts(const GlContext* ctx) {
  // The callers learn whether a build worked from the chain itself, so this has to be asked after
  // the build and before the run. An empty or overflowed chain, or a single unsupported kernel
  // anywhere in it, means that no conversion may be run.
  const PixelConvChain* chain = ctx->converterChain;
  if (!chain || chain->count == 0 || chain->overflowed)
    return false;
  for (int32_t i = 0; i < chain->count; ++i)
    if (chain->kernels[i] == unsupportedConversionKernel)
      return false;
  return true;
}

} // namespace

bool encodeLevelBlocks(GlContext* ctx, const PixelConvImage& client, const LevelRegion& blocks) {
  const BlockCodecRecord* codec = lookupBlockCodec(uint32_t(blocks.format));
  if (!codec || !ctx->converterEntries || blocks.width <= 0 || blocks.height <= 0)
    return false;
  StagedBlocks staged(blocks, *codec);
  if (!staged.bytes)
    return false;
  // The source takes the region's size, so both images handed to the converter cover the same
  // texels whatever size the client image records.
  PixelConvImage source = client;
  source.width = blocks.width;
  source.height = blocks.height;
  PixelConvImage encoded = staged.image(blocks);
  ctx->converterEntries->buildUnpack(ctx, source, encoded);
  if (!builtChainConverts(ctx))
    return false;
  ctx->converterEntries->run(ctx, source, encoded, nullptr, 0);
  // The surface is written only after the whole region is encoded, so each earlier failure leaves
  // the level as it was.
  for (int64_t r = 0; r < staged.rows; ++r)
    copySurfaceSpan(blocks.base, blocks.pitch, blocks.tiling, blocks.firstRow + r, blocks.byteX, staged.rowBytes,
                    staged.bytes.get() + r * staged.rowBytes, true);
  return true;
}

namespace {

/// The operation's region while its blocks are encoded: the first block
/// and the number of blocks over the saved region on each axis, the slice
/// offset 0; the saved region comes back when the scope ends.
class BlockRegionScope {
public:
  // The hold takes the region before the body overwrites it, and the spans are computed from the
  // hold, so changing op.x cannot disturb the width computed from it.
  BlockRegionScope(PixelOp& op, int32_t blockWidth, int32_t blockHeight) : saved_(op) {
    const BlockSpan columns = blockSpan(saved_.x(), saved_.width(), blockWidth);
    const BlockSpan rows = blockSpan(saved_.y(), saved_.height(), blockHeight);
    op.x = columns.first;
    op.width = columns.count;
    op.y = rows.first;
    op.height = rows.count;
    op.z = 0;
  }

private:
  PixelOpRegionHold saved_;
};

} // namespace

BlockSpan blockSpan(int32_t first, int32_t size, int32_t block) {
  const int32_t b = block > 0 ? block : 1;
  // The count is the rounded-up end minus the rounded-down start, so blocks touched only in part
  // are included. Texels 6 to 10 (first 6, size 5) in blocks of 4 give first 1 and end 14 / 4 = 3,
  // so 2 blocks. Rounding the size alone would miss a block when the start is not aligned.
  return {first / b, (first + size + b - 1) / b - first / b};
}

int32_t blockSourceLayout(int32_t sourceFormat) {
  const FormatInfo* info = sourceFormat >= 0 ? lookupFormatInfo(uint32_t(sourceFormat)) : nullptr;
  const uint32_t type = info ? uint32_t(info->typeCode) : uint32_t(TypeNone);
  // The three 8-bit unsigned types select one layout id and everything else the other, including a
  // negative or unknown format, whose type is TypeNone.
  return type == TypeUnsignedByte || type == TypeUnsignedInt8888 || type == TypeUnsignedInt8888Rev ? 322 : 343;
}

// Works in two stages: the converter chain turns the client's texels into a plain image, then the
// block executor encodes that image into staged blocks. The level is written last, so a false
// result leaves it unchanged.
bool compressLevelRegion(PixelOp& op, const PixelConvImage& client, const LevelRegion& blocks) {
  GlContext* ctx = op.context;
  const BlockCodecRecord* codec = lookupBlockCodec(uint32_t(blocks.format));
  if (!codec || !ctx->converterEntries || blocks.width <= 0 || blocks.height <= 0)
    return false;
  // The uncompressed image the blocks are encoded from, converted from the
  // client's texels (the pixel transfer and the byte swap on the way).
  const int32_t layout = blockSourceLayout(op.srcFormat);
  // Both ids that blockSourceLayout() can return must have an entry in the format table, since the
  // result is used directly.
  const int64_t texelBytes = lookupFormatInfo(uint32_t(layout))->bytesPerPixel;
  const int64_t sourcePitch = int64_t(blocks.width) * texelBytes;
  std::unique_ptr<uint8_t[]> uncompressed(new (std::nothrow) uint8_t[size_t(sourcePitch * blocks.height)]);
  StagedBlocks staged(blocks, *codec);
  // Both pitches are narrowed to 32 bits further down, for the image record and for the executor,
  // so larger ones are refused here.
  if (!uncompressed || !staged.bytes || staged.rowBytes > std::numeric_limits<int32_t>::max() ||
      sourcePitch > std::numeric_limits<int32_t>::max())
    return false;
  PixelConvImage source = client;
  source.width = blocks.width;
  source.height = blocks.height;
  PixelConvImage plain = {int16_t(layout), blocks.width, blocks.height, int32_t(sourcePitch), int32_t(texelBytes), 0,
                          uncompressed.get()};
  ctx->converterEntries->buildUnpack(ctx, source, plain);
  if (!builtChainConverts(ctx))
    return false;
  ctx->converterEntries->run(ctx, source, plain, nullptr, 0);

  // Temporary operands carry the two staging images, so the operation's own source and destination
  // operands keep their mappings.
  PixelClientMemoryOperand from, into;
  from.setMapping(uncompressed.get(), true);
  from.setFormatId(layout);
  into.setMapping(staged.bytes.get(), true);
  into.setFormatId(blocks.format);
  {
    // The operation describes its region in blocks only while the executor runs; the braces end
    // the scope, and so restore the texel region, before the blocks are copied out.
    BlockRegionScope inBlocks(op, codec->blockWidth, codec->blockHeight);
    BlockCompressExecutor(op, from, into, int32_t(staged.rowBytes), int32_t(sourcePitch), blocks.width,
                          blocks.height)
        .run();
  }
  for (int64_t r = 0; r < staged.rows; ++r)
    copySurfaceSpan(blocks.base, blocks.pitch, blocks.tiling, blocks.firstRow + r, blocks.byteX, staged.rowBytes,
                    staged.bytes.get() + r * staged.rowBytes, true);
  return true;
}

bool decodeLevelBlocks(GlContext* ctx, const LevelRegion& blocks, const PixelConvImage& client) {
  const BlockCodecRecord* codec = lookupBlockCodec(uint32_t(blocks.format));
  if (!codec || !ctx->converterEntries || blocks.width <= 0 || blocks.height <= 0)
    return false;
  StagedBlocks staged(blocks, *codec);
  if (!staged.bytes)
    return false;
  // The blocks are gathered into linear rows first, because the converter walks its source by a
  // plain stride and cannot follow a tiling.
  for (int64_t r = 0; r < staged.rows; ++r)
    copySurfaceSpan(blocks.base, blocks.pitch, blocks.tiling, blocks.firstRow + r, blocks.byteX, staged.rowBytes,
                    staged.bytes.get() + r * staged.rowBytes, false);
  const PixelConvImage encoded = staged.image(blocks);
  PixelConvImage destination = client;
  destination.width = blocks.width;
  destination.height = blocks.height;
  ctx->converterEntries->buildPack(ctx, encoded, destination, ctx->pixelTransfer.transferFlags, 0);
  // Client memory is first written by the run below, so a chain that cannot convert leaves it
  // unchanged.
  if (!builtChainConverts(ctx))
    return false;
  ctx->converterEntries->run(ctx, encoded, destination, nullptr, 0);
  return true;
}

} // namespace qa::pixel
