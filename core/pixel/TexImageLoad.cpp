// The texture image load core.
#include "core/pixel/TexImageLoad.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/pixel/GpuBlitExecutor.h"
#include "core/pixel/LevelStorage.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/pixel/PixelOperands.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/TexelDump.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

namespace qa {
namespace {

/// The upload of glTexImage* and glTexSubImage* as the path choice sees
/// it: client memory or the unpack buffer into the texture level.
class TexImageLoadOp final : public PixelOp {
public:
  TexImageLoadOp(GlContext* ctx, TextureObject* target, uint32_t imageFace, const TextureImage& image, int32_t x,
                 int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t formatKind,
                 uint32_t typeKind, BufferObject* unpackBuffer, uintptr_t data)
      : PixelOp(KindTexImage, ctx, x, y, z, width, height, depth, uint8_t(formatKind), uint8_t(typeKind),
                clientLayoutId(formatKind, typeKind), pixel::levelFormatId(image), data, true) {
    residencyPair = MemoryToGpu;
    texture = target;
    face = imageFace;
    level = image.level;
    // The level is the texel side even while both sides are in memory.
    textureSide = true;
    srcOperand = takeClientSide(unpackBuffer, srcFormat);
    dstOperand.reset(new (std::nothrow) PixelTextureOperand(target, image));
  }

  int32_t choosePath() override {
    pathChosen = true;
    blockedAccess = !dstOperand->isDirectlyAccessible();
    path = whichPxFuncToCall();
    tracePath(false, "");
    return path;
  }

  void checkFormatConversion(bool& conversion, bool& covered) override {
    conversion = covered = false;
    checkIntegerFormats(conversion);
  }
};

bool dumpsOn() { return settings().OGL_texDataDumpCount > 0; }

/// The pixel-store record a transfer lays its client image out by, set
/// for the transfer's duration and reset to none when it ends.
class ActiveStoreHold {
public:
  ActiveStoreHold(GlContext* ctx, const PixelStoreState* record) : ctx_(ctx) {
    ctx->pixelTransfer.activePixelStore = record;
  }
  ~ActiveStoreHold() { ctx_->pixelTransfer.activePixelStore = nullptr; }
  ActiveStoreHold(const ActiveStoreHold&) = delete;
  ActiveStoreHold& operator=(const ActiveStoreHold&) = delete;

private:
  GlContext* ctx_;
};

const PixelStoreState& storeInForce(const GlContext* ctx) {
  const PixelStoreState* active = ctx->pixelTransfer.activePixelStore;
  return active ? *active : ctx->pixelTransfer.unpack;
}

bool isLayeredIndex(uint32_t index) {
  return index == TextureTarget3D || index == TextureTarget2DArray || index == TextureTargetProxy3D ||
         index == TextureTargetProxy2DArray;
}

bool gainStorage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level) {
  if (ensureTextureLevelStorage(ctx, texture, face, level))
    return true;
  resetTextureImageToEmpty(*textureImage(texture, face, level));
  texture->faces[face].allocatedLevelMask &= ~(1u << level);
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

/// A level that lives in its system-memory copy and stays there keeps the
/// copy when the new image is laid out as the old one was: freeing and
/// making again the same block costs a fresh mapping of its pages at every
/// definition, while the new texels (or undefined ones for null data)
/// replace the old ones all the same.
bool keepsSystemCopy(const TextureObject& texture, uint32_t face, uint32_t level) {
  const TextureImage& image = *textureImage(&texture, face, level);
  const TextureFace& record = texture.faces[face];
  const uint32_t bit = 1u << level;
  return image.activeLayout == &image.placement && !(record.allocatedLevelMask & bit) &&
         !(record.placeInSurfaceMask & bit) && image.width > 0 && image.height > 0 && image.depth > 0 &&
         levelSystemCopyFits(texture.targetIndex, image);
}

/// Runs the chosen path over every slice of the region: the software path
/// and any path with a pixel transfer through the format converter
/// executor, with the transfer (into a level of encoded blocks through its
/// compression stages), and the small CPU conversion through its loops;
/// on the others rows are copied verbatim on the direct copy and between
/// layouts of the same bytes, and converted otherwise; a level of encoded
/// blocks takes the client's texels through the block-compression
/// executor.
void runSlices(GlContext* ctx, TexImageLoadOp& op, const pixel::LevelMapping& level, const PixelStoreState& store,
               uint8_t* source) {
  const bool encoded = pixel::isCpuBlockCodecFormat(op.dstFormat);
  for (int32_t i = 0; i < op.depth; ++i) {
    op.imageIndex = i;
    pixel::LevelRegion into{};
    const uint32_t slice = uint32_t(op.z + i);
    if (!(encoded ? level.blockRegion(slice, op.x, op.y, op.width, op.height, into)
                  : level.region(slice, op.x, op.y, op.width, op.height, into)))
      continue;
    // The pixel transfer applies to every upload: a GPU path's transfer
    // left on the CPU runs through the converter as the software path does.
    const bool executes =
        op.path == PixelOp::PathSoftware || op.path == PixelOp::PathSmallCpuConvert || op.needsTransfer;
    if (executes) {
      op.srcOperand->setMapping(source, false);
      pixel::convertLevelRegion(op, into, store, true);
      continue;
    }
    if (op.path == PixelOp::PathCpuMemcpy && !encoded) {
      op.srcOperand->setMapping(source, false);
      pixel::copyLevelRegion(op, into, true);
      continue;
    }
    PixelConvImage client{};
    uint32_t swapUnit = 0;
    if (!pixel::describeClientSlice(ctx, op.width, op.height, i, FormatId(op.srcFormat), source, client, swapUnit))
      return;
    if (encoded) {
      pixel::compressLevelRegion(op, client, into);
      continue;
    }
    pixel::writeLevelRows(client, into, pixel::layoutsShareBytes(op.srcFormat, op.dstFormat), swapUnit);
  }
}

/// Path 2 on the GPU: client rows staged into a temporary and blitted into
/// each layer of a GPU-resident 2D, rectangle, cube-face or 2D-array
/// level of a colour layout the CPU does not encode into blocks, where the
/// GPU reads the client layout and writes the level directly, a texel of
/// a power-of-two size. Other uploads the chooser sends to path 2 keep
/// the CPU route: layouts handled as three single components a pixel (the
/// rectangle is not yet widened for them), packed layouts that go through
/// a conversion program, and three-byte texels.
bool uploadViewsBlit(const FormatView& view, const FormatInfo& record) {
  const uint32_t bytes = record.bytesPerPixel;
  return view.pathKind == PathDirect && view.widthScale == 1 && bytes != 0 && (bytes & (bytes - 1)) == 0;
}

bool uploadsThroughGpu(const TexImageLoadOp& op, const TextureImage& image, const BufferObject* unpack) {
  // A copy that chose the CPU uploads what it read on the CPU too.
  if (op.path != PixelOp::PathUploadThroughTemporary || unpack || op.isDepthStencil || op.texture->copyInProgress ||
      pixel::levelInSystemCopy(image) || pixel::isCpuBlockCodecFormat(op.dstFormat))
    return false;
  const FormatInfo* client = lookupFormatInfo(uint32_t(op.srcFormat));
  const FormatInfo* level = lookupFormatInfo(uint32_t(op.dstFormat));
  if (!client || !level || !uploadViewsBlit(client->unpackView, *client) || !uploadViewsBlit(level->packView, *level))
    return false;
  const uint32_t target = op.texture->targetIndex;
  return target == TextureTarget2D || target == TextureTargetRectangle || target == TextureTargetCubeMap ||
         target == TextureTarget2DArray;
}

void runSlicesOnGpu(GlContext* ctx, TexImageLoadOp& op, const void* data) {
  for (int32_t i = 0; i < op.depth; ++i) {
    op.imageIndex = i;
    op.srcOperand->setMapping(const_cast<void*>(data), false);
    op.runGpuSimple();
    ctx->pixelTransfer.gpuCopyFlushPending = 1;
  }
}

/// Paths 9 and 11 on the GPU: client texels (in client memory, or in an
/// unpack buffer the GPU reads) of a layout the GPU reads directly,
/// converted into the plain layout the blocks are encoded from by a blit,
/// encoded by the CPU and copied in blocks into each layer of a
/// GPU-resident 2D, rectangle, cube-face or 2D-array level whose every
/// written layer can be viewed in blocks. A float image into an sRGB
/// level keeps the CPU route, which encodes its colour first, as does a
/// buffer read with its bytes swapped (the block paths swap nothing).
///
/// Paths 12 and 10 are the same for a level held in its system copy: the
/// blocks are encoded straight into the copy.
bool compressesThroughGpu(TexImageLoadOp& op, const TextureImage& image, const BufferObject* unpack) {
  const bool systemCopy = pixel::levelInSystemCopy(image);
  const int32_t fromClient = systemCopy ? PixelOp::PathCompressInMemory : PixelOp::PathCompressFromMemory;
  const int32_t fromGpu = systemCopy ? PixelOp::PathCompressToMemory : PixelOp::PathCompressOnGpu;
  const bool fromBuffer = op.path == fromGpu && unpack && !op.clientSwapBytes;
  if ((op.path != fromClient || unpack) && !fromBuffer)
    return false;
  if (op.isDepthStencil || op.texture->copyInProgress || !pixel::isCpuBlockCodecFormat(op.dstFormat) ||
      !image.format || image.format->blockWidth == 0 || image.format->blockHeight == 0)
    return false;
  const FormatInfo* client = lookupFormatInfo(uint32_t(op.srcFormat));
  if (!client || !uploadViewsBlit(client->unpackView, *client))
    return false;
  const bool srgb = image.format->surfaceFormat != image.format->linearSurfaceFormat;
  if (srgb && pixel::blockSourceLayout(op.srcFormat) != 322)
    return false;
  const uint32_t target = op.texture->targetIndex;
  if (target != TextureTarget2D && target != TextureTargetRectangle && target != TextureTargetCubeMap &&
      target != TextureTarget2DArray)
    return false;
  // Neither side may refuse its description: a blit that cannot be
  // drawn would leave the level as it was.
  const int32_t saved = op.imageIndex;
  bool viewable = true;
  for (int32_t i = 0; viewable && i < op.depth; ++i) {
    op.imageIndex = i;
    SurfaceState view;
    PixelOpOperand::BlitResources resources;
    viewable = (systemCopy || describeLevelInBlocks(op, 0, view, resources)) &&
               (!fromBuffer || op.srcOperand->describeForBlit(op, false, view, resources));
  }
  op.imageIndex = saved;
  return viewable;
}

/// Runs the block path over every slice: into the level on the GPU, or,
/// for a level in its system copy, with the blocks encoded at the
/// region's first block of the mapped copy, a row of blocks apart.
void compressSlicesOnGpu(GlContext* ctx, TexImageLoadOp& op, const TextureImage& image, const void* data,
                         bool fromBuffer) {
  std::optional<pixel::LevelMapping> copy;
  if (pixel::levelInSystemCopy(image)) {
    copy.emplace(ctx, op.texture, image, true);
    if (!copy->mapped())
      return;
  }
  for (int32_t i = 0; i < op.depth; ++i) {
    op.imageIndex = i;
    if (!fromBuffer)
      op.srcOperand->setMapping(const_cast<void*>(data), false);
    int32_t blockRowPitch = 0;
    if (copy) {
      pixel::LevelRegion blocks{};
      if (!copy->blockRegion(uint32_t(op.z + i), op.x, op.y, op.width, op.height, blocks) ||
          blocks.pitch > std::numeric_limits<int32_t>::max())
        continue;
      op.dstOperand->setMapping(blocks.base + blocks.firstRow * blocks.pitch + blocks.byteX, true);
      blockRowPitch = int32_t(blocks.pitch);
    }
    op.runBlockCompression(blockRowPitch, image.format);
    // Blocks encoded into a system copy leave no GPU work behind.
    if (!copy)
      ctx->pixelTransfer.gpuCopyFlushPending = 1;
  }
}

/// The images of a tracked colour texture's tracking a CPU write
/// reaches: the cube face of a cube map, the rows of a 1D array (each a
/// layer), else the slices; whether each is written whole.
struct UploadedImages {
  uint32_t first;
  uint32_t count;
  bool whole;
};

UploadedImages uploadedImagesOf(const TextureObject& texture, uint32_t face, const TextureImage& image,
                                const CpuWrittenRegion& region) {
  const bool wholeRows = image.border == 0 && region.x == 0 && region.width == image.width;
  if (texture.targetIndex == TextureTarget1DArray)
    return {uint32_t(region.y), uint32_t(region.height), wholeRows};
  const bool whole = wholeRows && region.y == 0 && region.height == image.height;
  if (texture.targetIndex == TextureTargetCubeMap)
    return {face, 1, whole};
  return {uint32_t(region.z), uint32_t(region.depth), whole};
}

CpuWrittenRegion uploadRegionOf(const TexImageLoadOp& op) { return {op.x, op.y, op.z, op.width, op.height, op.depth}; }

} // namespace

void settleImagesBeforeCpuWrite(GlContext* ctx, TextureObject& texture, uint32_t face, const TextureImage& image,
                                const CpuWrittenRegion& region) {
  if (pixel::levelInSystemCopy(image))
    return;
  const UploadedImages written = uploadedImagesOf(texture, face, image, region);
  for (uint32_t i = 0; i < written.count; ++i) {
    if (written.whole)
      forgetTrackedColourImage(ctx, texture, uint32_t(image.level), written.first + i);
    else
      settleTrackedColourImage(ctx, texture, uint32_t(image.level), written.first + i);
  }
}

void settleImagesBeforeCpuRead(GlContext* ctx, TextureObject& texture, uint32_t face, const TextureImage& image,
                               const CpuWrittenRegion& region) {
  if (pixel::levelInSystemCopy(image))
    return;
  const UploadedImages read = uploadedImagesOf(texture, face, image, region);
  for (uint32_t i = 0; i < read.count; ++i)
    settleTrackedColourImage(ctx, texture, uint32_t(image.level), read.first + i);
}

void noteImagesCpuWritten(GlContext* ctx, TextureObject& texture, uint32_t face, const TextureImage& image,
                          const CpuWrittenRegion& region) {
  if (pixel::levelInSystemCopy(image))
    return;
  const UploadedImages written = uploadedImagesOf(texture, face, image, region);
  for (uint32_t i = 0; i < written.count; ++i)
    noteTrackedColourImageWritten(ctx, texture, uint32_t(image.level), written.first + i);
}

void resetTextureImageToEmpty(TextureImage& image) {
  image.width = image.height = image.depth = 0;
  image.widthBlocks = image.heightBlocks = image.depthBlocks = 0;
  image.levelsFromHere = 0;
  image.border = 0;
  image.samples = 0;
  image.internalFormat = GL_RGBA;
  image.unsizedType = 0;
  image.formatMark = 0xFF;
  image.format = placeholderPixelFormat;
  image.stencilFormat = nullptr;
}

void loadTextureImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t width,
                      int32_t height, int32_t depth, int32_t border, uint32_t formatKind, uint32_t typeKind,
                      const void* data) {
  texture->lastImageCompressed = 0;
  if (keepsSystemCopy(*texture, face, level))
    releaseLevelSurfaceUse(ctx, texture, face, level);
  else
    releaseTextureLevel(ctx, texture, face, level);
  if (int64_t(width) * height * depth == 0)
    return;
  if (!gainStorage(ctx, texture, face, level))
    return;
  if (!data && (texture->copyInProgress || !pixel::boundPixelBuffer(ctx, kPixelStoreUnpack)))
    return;
  PixelStoreState bordered = storeInForce(ctx);
  int32_t innerWidth = width, innerHeight = height;
  if (border != 0) {
    // The border texels are never stored: the inner image is read from
    // where it lies inside the bordered client image.
    if (bordered.rowLength == 0)
      bordered.rowLength = width;
    if (bordered.imageHeight == 0)
      bordered.imageHeight = height;
    bordered.skipPixels += border;
    innerWidth -= 2 * border;
    if (texture->targetIndex != TextureTarget1D) {
      bordered.skipRows += border;
      innerHeight -= 2 * border;
    }
    if (isLayeredIndex(texture->targetIndex))
      bordered.skipImages += border;
  }
  const TextureImage& image = *textureImage(texture, face, level);
  ActiveStoreHold hold(ctx, &bordered);
  gfxTexImageLoad(ctx, texture, face, level, 0, 0, 0, innerWidth, innerHeight, image.depth, formatKind, typeKind,
                  bordered, data, false);
}

void loadTextureSubImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                         int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t formatKind,
                         uint32_t typeKind, const void* data, bool ignoreUnpackBuffer) {
  PixelStoreState clipped = storeInForce(ctx);
  const TextureImage& image = *textureImage(texture, face, level);
  if (image.border != 0) {
    if (clipped.rowLength == 0)
      clipped.rowLength = width;
    if (clipped.imageHeight == 0)
      clipped.imageHeight = height;
    // Texels left of, below or in front of the stored image are border
    // texels: skipped in the client image.
    if (z < 0) {
      clipped.skipImages -= z;
      depth += z;
      z = 0;
    }
    if (y < 0) {
      clipped.skipRows -= y;
      height += y;
      y = 0;
    }
    if (x < 0) {
      clipped.skipPixels -= x;
      width += x;
      x = 0;
    }
    width = std::max(0, std::min(width, image.width - x));
    height = std::max(0, std::min(height, image.height - y));
    depth = std::max(0, std::min(depth, image.depth - z));
  }
  if (int64_t(width) * height * depth == 0)
    return;
  if (!gainStorage(ctx, texture, face, level))
    return;
  ActiveStoreHold hold(ctx, &clipped);
  gfxTexImageLoad(ctx, texture, face, level, x, y, z, width, height, depth, formatKind, typeKind, clipped, data,
                  ignoreUnpackBuffer);
}

void gfxTexImageLoad(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                     int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t formatKind, uint32_t typeKind,
                     const PixelStoreState& store, const void* data, bool ignoreUnpackBuffer) {
  const PixelStoreState* saved = ctx->pixelTransfer.activePixelStore;
  ctx->pixelTransfer.activePixelStore = &store;
  TextureImage& image = *textureImage(texture, face, level);
  BufferObject* unpack = ignoreUnpackBuffer ? nullptr : pixel::boundPixelBuffer(ctx, kPixelStoreUnpack);
  TexImageLoadOp op(ctx, texture, face, image, x, y, z, width, height, depth, formatKind, typeKind, unpack,
                    reinterpret_cast<uintptr_t>(data));
  if (!op.srcOperand || !op.dstOperand) {
    ctx->pixelTransfer.activePixelStore = saved;
    return;
  }
  if (dumpsOn() && !unpack)
    dumpClientTexels(data, "gfxTexImageLoad user data", int64_t(width) * height * depth);
  if (!pixel::levelInSystemCopy(image) && !(texture->storage && texture->storage->lockable)) {
    op.cpuCopyAllowed = false;
    op.pathChosen = false;
  }
  if (op.getPath() != PixelOp::PathError && uploadsThroughGpu(op, image, unpack)) {
    runSlicesOnGpu(ctx, op, data);
    if (dumpsOn())
      dumpTextureLevel(ctx, texture, &image, "gfxTexImageLoad after gfxTexImageLoad");
  } else if (op.path != PixelOp::PathError && compressesThroughGpu(op, image, unpack)) {
    compressSlicesOnGpu(ctx, op, image, data, unpack != nullptr);
    if (dumpsOn())
      dumpTextureLevel(ctx, texture, &image, "gfxTexImageLoad after gfxTexImageLoad");
  } else if (op.path != PixelOp::PathError) {
    settleImagesBeforeCpuWrite(ctx, *texture, face, image, uploadRegionOf(op));
    bool written = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // One new choice, kept off the direct copy, after a failed map.
      if (attempt == 1) {
        op.cpuCopyAllowed = false;
        op.pathChosen = false;
        if (op.getPath() == PixelOp::PathError)
          break;
      }
      pixel::PixelBufferMapping buffer(ctx, unpack, GL_READ_ONLY);
      pixel::LevelMapping destination(op, image, true);
      if ((!unpack || buffer.base()) && destination.mapped()) {
        const uint8_t* source =
            unpack ? buffer.base() + reinterpret_cast<uintptr_t>(data) : static_cast<const uint8_t*>(data);
        runSlices(ctx, op, destination, store, const_cast<uint8_t*>(source));
        written = true;
        break;
      }
    }
    if (written)
      noteImagesCpuWritten(ctx, *texture, face, image, uploadRegionOf(op));
    if (dumpsOn())
      dumpTextureLevel(ctx, texture, &image, "gfxTexImageLoad after gfxTexImageLoad");
  }
  ctx->pixelTransfer.activePixelStore = saved;
}

} // namespace qa
