// Texture image read-back: one level read slice by slice into the client
// layout. The entry points' checks are the read-back queries' (core/draw).
#include "core/pixel/TexImageReadBack.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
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

#include <new>

namespace qa {
namespace {

/// glGetTexImage's transfer as the path choice sees it.
class GetTexImageOp final : public PixelOp {
public:
  GetTexImageOp(GlContext* ctx, TextureObject* source, uint32_t imageFace, const TextureImage& image,
                uint32_t formatKind, uint32_t typeKind, BufferObject* packBuffer, uintptr_t data)
      : PixelOp(KindGetTexImage, ctx, 0, 0, 0, image.width, image.height, image.depth, uint8_t(formatKind),
                uint8_t(typeKind), pixel::levelFormatId(image), clientLayoutId(formatKind, typeKind), data, false) {
    residencyPair = GpuToMemory;
    texture = source;
    face = imageFace;
    level = image.level;
    // The level is the texel side even while both sides are in memory.
    textureSide = true;
    srcOperand.reset(new (std::nothrow) PixelTextureOperand(source, image));
    dstOperand = takeClientSide(packBuffer, dstFormat);
  }

  int32_t choosePath() override {
    pathChosen = true;
    blockedAccess = !srcOperand->isDirectlyAccessible();
    path = whichPxFuncToCall();
    tracePath(false, "");
    return path;
  }

  void checkFormatConversion(bool& conversion, bool& covered) override {
    conversion = covered = false;
    checkIntegerFormats(conversion);
  }
};

bool readDumpsOn() { return settings().OGL_texDataDumpCount > 0; }

/// The client texels a read into client memory left, when dumps are on.
void dumpClientAfterRead(void* data, const TextureImage& image) {
  if (readDumpsOn())
    dumpClientTexels(data, "gfxGetTexImageNew after old path", int64_t(image.width) * image.height * image.depth);
}

bool hasSlices(uint32_t index) {
  return index == TextureTarget3D || index == TextureTarget2DArray || index == TextureTargetCubeMapArray;
}

/// The pack record of the read with the level's border placed: the stored
/// texels go where they lie inside the bordered client image.
PixelStoreState borderedPackRecord(const GlContext* ctx, const TextureObject& texture, const TextureImage& image) {
  PixelStoreState record = ctx->pixelTransfer.pack;
  const int32_t b = image.border;
  if (b == 0)
    return record;
  if (record.rowLength == 0)
    record.rowLength = image.width + 2 * b;
  if (record.imageHeight == 0)
    record.imageHeight = image.height + 2 * b;
  record.skipPixels += b;
  if (texture.targetIndex != TextureTarget1D)
    record.skipRows += b;
  if (hasSlices(texture.targetIndex))
    record.skipImages += b;
  return record;
}

/// Before the CPU reads the level's GPU memory: the tracking of each image
/// read (the cube face of a cube map, every row of a 1D array, each a
/// layer, else every slice) draws what it only recorded (a clear), so the
/// read sees what the image reads as. A level in its own system-memory
/// copy is not the tracked memory.
void settleImagesBeforeReadBack(GlContext* ctx, TextureObject& texture, uint32_t face, const TextureImage& image) {
  if (pixel::levelInSystemCopy(image))
    return;
  if (texture.targetIndex == TextureTargetCubeMap) {
    settleTrackedColourImage(ctx, texture, uint32_t(image.level), face);
    return;
  }
  const int32_t layers = texture.targetIndex == TextureTarget1DArray ? image.height : image.depth;
  for (int32_t i = 0; i < layers; ++i)
    settleTrackedColourImage(ctx, texture, uint32_t(image.level), uint32_t(i));
}

/// Reads every slice of the level: the software path through the format
/// converter executor (encoded blocks too), the others by rows, encoded
/// blocks decoded.
void readSlices(GlContext* ctx, GetTexImageOp& op, const TextureImage& image, const pixel::LevelMapping& level,
                const PixelStoreState& record, uint8_t* client) {
  const bool encoded = pixel::isCpuBlockCodecFormat(op.srcFormat);
  for (int32_t i = 0; i < image.depth; ++i) {
    op.imageIndex = i;
    pixel::LevelRegion from{};
    if (!(encoded ? level.blockRegion(uint32_t(i), 0, 0, image.width, image.height, from)
                  : level.region(uint32_t(i), 0, 0, image.width, image.height, from)))
      continue;
    if (op.path == PixelOp::PathSoftware) {
      op.dstOperand->setMapping(client, false);
      pixel::convertLevelRegion(op, from, record, false);
      continue;
    }
    if (op.path == PixelOp::PathCpuMemcpy && !encoded) {
      op.dstOperand->setMapping(client, false);
      pixel::copyLevelRegion(op, from, false);
      continue;
    }
    PixelConvImage into{};
    uint32_t swapUnit = 0;
    if (!pixel::describeClientSlice(ctx, image.width, image.height, i, FormatId(op.dstFormat), client, into, swapUnit))
      return;
    // Encoded blocks are decoded on the CPU, the byte swap with them.
    if (encoded) {
      pixel::decodeLevelBlocks(ctx, from, into);
      continue;
    }
    pixel::readLevelRows(from, into, pixel::layoutsShareBytes(op.srcFormat, op.dstFormat), swapUnit);
  }
}

/// What the two GPU read-backs ask of every level: a colour layout the
/// CPU does not decode from blocks, read into client memory in a layout
/// the GPU writes, from a level whose slices are two-dimensional images.
bool gpuReadsLevelInto(const GetTexImageOp& op, const BufferObject* pack) {
  if (pack || op.isDepthStencil || pixel::isCpuBlockCodecFormat(op.srcFormat))
    return false;
  const FormatInfo* client = lookupFormatInfo(uint32_t(op.dstFormat));
  if (!client || !gpuWritesClientLayout(*client))
    return false;
  const uint32_t target = op.texture->targetIndex;
  return target == TextureTarget2D || target == TextureTargetRectangle || target == TextureTargetCubeMap ||
         target == TextureTarget2DArray;
}

/// Path 3 on the GPU: each layer of a GPU-resident level blitted into a
/// temporary in the client layout's write view, whose rows are copied to
/// client memory. Levels on an imported buffer and levels the GPU cannot
/// reach keep the CPU route.
bool readsThroughGpu(GetTexImageOp& op, const TextureImage& image, const BufferObject* pack) {
  if (op.path != PixelOp::PathReadBackThroughTemporary || pixel::levelInSystemCopy(image) ||
      !gpuReadsLevelInto(op, pack))
    return false;
  const TextureObject& texture = *op.texture;
  if (texture.fixedLayout || !texture.storage || texture.storage->importedBuffer)
    return false;
  SurfaceState state{};
  PixelOpOperand::BlitResources resources;
  return op.srcOperand->describeForBlit(op, false, state, resources);
}

void readSlicesOnGpu(GetTexImageOp& op, void* client) {
  for (int32_t i = 0; i < op.depth; ++i) {
    op.imageIndex = i;
    op.dstOperand->setMapping(client, false);
    op.runGpuUberShader();
  }
}

/// Path 8: each slice of a level held in its system copy, copied at the
/// level's pitch into a temporary the GPU reads the level's layout from,
/// blitted into a temporary in the client layout's write view, whose rows
/// are copied to client memory. The level's layout must have a GPU read
/// view (the path choice asks a view only when it converts) and not be
/// stored in blocks, which the CPU decodes. Luminance and intensity levels
/// keep the CPU route: a temporary holds their one or two stored
/// components as red and green.
bool readsThroughTemporaries(const GetTexImageOp& op, const TextureImage& image, const BufferObject* pack) {
  if (op.path != PixelOp::PathMemoryThroughTemporaries || !pixel::levelInSystemCopy(image) ||
      !gpuReadsLevelInto(op, pack))
    return false;
  const FormatInfo* level = lookupFormatInfo(uint32_t(op.srcFormat));
  const PixelFormatDescriptor* stored = image.format;
  return level && stored && level->typeCode != TypeCompressedBlock && level->unpackView.descriptor &&
         viewSurfaceFormat(level->unpackView) != 255 && stored->luminanceBits == 0 && stored->intensityBits == 0;
}

void readSlicesThroughTemporaries(GlContext* ctx, GetTexImageOp& op, const TextureImage& image, void* client) {
  const pixel::LevelMapping level(op, image, false);
  for (int32_t i = 0; i < op.depth; ++i) {
    pixel::LevelRegion from{};
    if (!level.region(uint32_t(i), 0, 0, image.width, image.height, from))
      return;
    op.imageIndex = i;
    op.srcOperand->setMapping(from.base + from.firstRow * from.pitch + from.byteX, true);
    op.dstOperand->setMapping(client, false);
    op.runThroughTempSurfaces();
  }
}

} // namespace

void gfxGetTexImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, uint32_t formatKind,
                    uint32_t typeKind, void* data) {
  TextureImage& image = *textureImage(texture, face, level);
  const PixelStoreState record = borderedPackRecord(ctx, *texture, image);
  ctx->pixelTransfer.activePixelStore = &record;
  if (readDumpsOn())
    dumpTextureLevel(ctx, texture, &image, "Texture before gfxGetTexImage");
  BufferObject* pack = pixel::boundPixelBuffer(ctx, kPixelStorePack);
  GetTexImageOp op(ctx, texture, face, image, formatKind, typeKind, pack, reinterpret_cast<uintptr_t>(data));
  if (!pixel::levelInSystemCopy(image) && !(texture->storage && texture->storage->lockable)) {
    op.cpuCopyAllowed = false;
    op.pathChosen = false;
  }
  if (op.srcOperand && op.dstOperand && op.getPath() != PixelOp::PathError && readsThroughGpu(op, image, pack)) {
    readSlicesOnGpu(op, data);
  } else if (op.srcOperand && op.dstOperand && readsThroughTemporaries(op, image, pack)) {
    readSlicesThroughTemporaries(ctx, op, image, data);
    dumpClientAfterRead(data, image);
  } else if (op.srcOperand && op.dstOperand && op.path != PixelOp::PathError) {
    settleImagesBeforeReadBack(ctx, *texture, face, image);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt == 1) {
        op.cpuCopyAllowed = false;
        op.pathChosen = false;
        if (op.getPath() == PixelOp::PathError)
          break;
      }
      pixel::LevelMapping source(ctx, texture, image, false);
      pixel::PixelBufferMapping buffer(ctx, pack, GL_READ_WRITE);
      if (source.mapped() && (!pack || buffer.base())) {
        uint8_t* client = pack ? buffer.base() + reinterpret_cast<uintptr_t>(data) : static_cast<uint8_t*>(data);
        readSlices(ctx, op, image, source, record, client);
        break;
      }
    }
    if (!pack)
      dumpClientAfterRead(data, image);
  }
  ctx->pixelTransfer.activePixelStore = nullptr;
}

} // namespace qa
