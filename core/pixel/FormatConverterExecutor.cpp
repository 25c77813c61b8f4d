#include "core/pixel/FormatConverterExecutor.h"

#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/CopyTexResolve.h"
#include "core/pixel/PixelConvChain.h"
#include "core/pixel/ReadPixels.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>

#include <limits>

namespace qa {
namespace {

using pixel::PixelConvImage;

/// The four-component signed-normalised surfaces: a three-component image
/// stored in one gets alpha 1 from the transfer stage.
bool isSignedNormalisedRgbaSurface(int32_t format) { return format == 391 || format == 395; }

const PixelFormatDescriptor* levelDescriptor(const PixelOp& op) {
  if (!op.texture)
    return nullptr;
  const TextureImage* image = textureImage(op.texture, op.face, uint32_t(op.level));
  return image ? image->format : nullptr;
}

bool isBlockCompressed(int32_t format) {
  const FormatInfo* info = format >= 0 ? lookupFormatInfo(uint32_t(format)) : nullptr;
  return info && info->typeCode == TypeCompressedBlock;
}

/// The pitch of a row of blocks from the pitch the caller gives a level
/// stored in blocks: that of a row of texels each counted at its block's
/// bytes, so a row of blocks is the block width's part of it, rounded up.
int32_t blockRowPitch(int32_t texelRowPitch, int32_t blockWidth) {
  if (blockWidth <= 1)
    return texelRowPitch;
  return int32_t((int64_t(texelRowPitch) + blockWidth - 1) / blockWidth);
}

bool describeSurfaceImage(int32_t format, const PixelOp& op, const PixelOpOperand& operand, int32_t pitch,
                          PixelConvImage& out) {
  const FormatInfo* info = format >= 0 ? lookupFormatInfo(uint32_t(format)) : nullptr;
  if (!info)
    return false;
  out.format = int16_t(format);
  out.width = op.width;
  out.height = op.height;
  out.pixelStride = int32_t(info->bytesPerPixel);
  out.rowStride = info->typeCode == TypeBitmap ? int32_t((int64_t(pitch) + 7) >> 3) : pitch;
  out.colourSpace = 0;
  out.data = operand.getMappedPointer();
  return true;
}

/// The clamp of a colour draw: with a floating-point colour buffer only
/// when fragment colours clamp, otherwise only under GL_FIXED_ONLY (the
/// fixed-point buffers clamp by storing); bitmaps never.
uint8_t drawClamp(const PixelOp& op) {
  if (op.clientType == TypeBitmap)
    return 0;
  const GlContext* ctx = op.context;
  const GLenum mode = ctx->raster.fragmentColorClamp;
  const Framebuffer* draw = ctx->drawFramebuffer;
  if (draw && draw->state.floatMask)
    return mode == GL_TRUE ? 1 : 0;
  return mode == GL_FIXED_ONLY ? 1 : 0;
}

/// The pixel-transfer block, saved while a signed-normalised upload borrows
/// the colour scale and bias.
struct TransferBlock {
  explicit TransferBlock(const PixelTransferState& s)
      : flags(s.transferFlags), depthScale(s.depthScale), depthBias(s.depthBias), indexShift(s.indexShift),
        indexOffset(s.indexOffset) {
    for (int i = 0; i < 4; ++i) {
      scale[i] = s.scale[i];
      bias[i] = s.bias[i];
    }
  }
  void restore(PixelTransferState& s) const {
    s.transferFlags = flags;
    for (int i = 0; i < 4; ++i) {
      s.scale[i] = scale[i];
      s.bias[i] = bias[i];
    }
    s.depthScale = depthScale;
    s.depthBias = depthBias;
    s.indexShift = indexShift;
    s.indexOffset = indexOffset;
  }

  uint32_t flags;
  float scale[4], bias[4];
  float depthScale, depthBias;
  int32_t indexShift, indexOffset;
};

/// Makes the colour transfer give every texel alpha 1, the other channels
/// passing as they would.
void forceOpaqueAlpha(PixelTransferState& s) {
  if (!(s.transferFlags & kPixelTransferColorScaleBias)) {
    for (int i = 0; i < 3; ++i) {
      s.scale[i] = 1.0f;
      s.bias[i] = 0.0f;
    }
  }
  s.transferFlags |= kPixelTransferColorScaleBias;
  s.scale[3] = 0.0f;
  s.bias[3] = 1.0f;
}

const void* firstDescriptor(const GlContext* ctx) {
  const pixel::PixelConvChain* chain = ctx->converterChain;
  return chain && chain->count > 0 ? chain->descriptors[0] : nullptr;
}

} // namespace

bool drawEncodesSrgb(const GlContext& ctx, const RenderSurface* surface) {
  const PixelFormatDescriptor* format = surface ? surface->format : nullptr;
  return format && (ctx.raster.enables & CapFramebufferSrgb) && format->surfaceFormat != format->linearSurfaceFormat;
}

int32_t converterDirection(const PixelOp& op) {
  const int32_t pair = op.residencyPair;
  const bool fromBuffer = pair == PixelOp::GpuToGpu && op.usesBufferObject;
  const bool flaggedMemory = pair == PixelOp::MemoryToMemory && op.textureSide;
  switch (op.kind) {
  case PixelOp::KindDrawPixels: return fromBuffer ? 1 : pair;
  case PixelOp::KindTexImage: return fromBuffer || flaggedMemory ? 1 : pair;
  case PixelOp::KindReadPixels: return fromBuffer ? 2 : pair;
  case PixelOp::KindGetTexImage: return fromBuffer || flaggedMemory ? 2 : pair;
  default: return pair;
  }
}

bool describeConverterClientImage(const PixelOp& op, const PixelOpOperand& operand, const PixelStoreState& store,
                                  PixelConvImage& out) {
  const FormatId format = clientLayoutId(op.clientFormat, op.clientType);
  const FormatInfo* info = lookupFormatInfo(format);
  if (!info)
    return false;
  const bool bitmap = op.clientType == TypeBitmap;
  const int64_t texel = info->bytesPerPixel;
  const int64_t rowLength = store.rowLength ? store.rowLength : op.width;
  int64_t rowBytes = bitmap ? (rowLength * texel + 7) >> 3 : rowLength * texel;
  const int64_t alignment = store.alignment > 0 ? store.alignment : 1;
  rowBytes = (rowBytes + alignment - 1) / alignment * alignment;
  if (rowBytes > std::numeric_limits<int32_t>::max())
    return false;
  const int64_t skip = bitmap ? (int64_t(store.skipPixels) * texel) >> 3 : int64_t(store.skipPixels) * texel;
  const int64_t imageRows = store.imageHeight ? store.imageHeight : op.height;
  const int64_t rows = (int64_t(op.imageIndex) + store.skipImages) * imageRows + store.skipRows;
  out.format = int16_t(format);
  out.width = op.width;
  out.height = op.height;
  out.pixelStride = int32_t(texel);
  out.rowStride = int32_t(store.invertRows ? -rowBytes : rowBytes);
  out.colourSpace = 0;
  out.data = static_cast<uint8_t*>(operand.getMappedPointer()) + (rows * rowBytes + skip);
  return true;
}

bool converterChainConverts(const GlContext& ctx) {
  const pixel::PixelConvChain* chain = ctx.converterChain;
  if (!chain || chain->runner == pixel::unsupportedConversionKernel)
    return false;
  for (int32_t k = 0; k < chain->count; ++k)
    if (chain->kernels[k] == pixel::unsupportedConversionKernel)
      return false;
  return true;
}

void FormatConverterExecutor::unpack() {
  GlContext* ctx = op.context;
  PixelConvImage client{}, surface{};
  // Blocks are written a row of blocks at a time, as they are read back.
  int32_t pitch = surfacePitch();
  if (isBlockCompressed(op.dstFormat))
    if (const PixelFormatDescriptor* level = levelDescriptor(op))
      pitch = blockRowPitch(pitch, level->blockWidth);
  if (!describeConverterClientImage(op, *source, *pixelStore, client) ||
      !describeSurfaceImage(op.dstFormat, op, *destination, pitch, surface))
    return;
  uint8_t clamp = 0;
  PixelTransferState& transfer = ctx->pixelTransfer;
  const TransferBlock saved(transfer);
  bool borrowed = false;
  if (op.kind == PixelOp::KindDrawPixels) {
    clamp = drawClamp(op);
    surface.colourSpace = drawEncodesSrgb(*ctx, op.surface) ? 1 : 0;
  } else if (op.kind == PixelOp::KindTexImage) {
    const PixelFormatDescriptor* level = levelDescriptor(op);
    clamp = level && level->depthBits ? 1 : 0;
    if (level && isSignedNormalisedRgbaSurface(op.dstFormat) && !level->alphaBits) {
      forceOpaqueAlpha(transfer);
      borrowed = true;
    }
  }
  ctx->converterEntries->buildUnpack(ctx, client, surface);
  converted = converterChainConverts(*ctx);
  ctx->converterEntries->run(ctx, client, surface, firstDescriptor(ctx), clamp);
  if (borrowed)
    saved.restore(transfer);
}

void FormatConverterExecutor::pack() {
  if (op.kind != PixelOp::KindReadPixels && op.kind != PixelOp::KindGetTexImage)
    return;
  GlContext* ctx = op.context;
  uint8_t clamp = op.clamp ? 1 : 0;
  uint8_t colourSpace = 0;
  const bool readBack = op.kind == PixelOp::KindGetTexImage;
  if (readBack) {
    if (const PixelFormatDescriptor* level = levelDescriptor(op))
      colourSpace = level->surfaceFormat != level->linearSurfaceFormat ? 1 : 0;
    if (isBlockCompressed(op.srcFormat)) {
      clamp = 1;
      if (const PixelFormatDescriptor* level = levelDescriptor(op))
        value = blockRowPitch(value, level->blockWidth);
    }
    // A luminance read-back returns red alone, not the channels' sum.
    if (op.clientFormat == FormatClassLuminance)
      op.clientFormat = FormatClassRed;
    else if (op.clientFormat == FormatClassLuminanceAlpha)
      op.clientFormat = FormatClassTwoComponent;
  }
  PixelConvImage surface{}, client{};
  if (!describeSurfaceImage(op.srcFormat, op, *source, surfacePitch(), surface) ||
      !describeConverterClientImage(op, *destination, *pixelStore, client))
    return;
  surface.colourSpace = colourSpace;
  const ConverterEntries& entries = *ctx->converterEntries;
  const uint32_t formatClass = op.clientFormat;
  if (readBack && formatClass == FormatClassDepthComponent)
    entries.buildDepthPack(ctx, surface, client);
  else if (readBack && (formatClass == FormatClassStencilIndex || formatClass == FormatClassDepthStencil))
    entries.buildStencilPack(ctx, surface, client);
  else
    entries.buildPack(ctx, surface, client, readBack ? 0 : ctx->pixelTransfer.transferFlags, clamp);
  converted = converterChainConverts(*ctx);
  entries.run(ctx, surface, client, firstDescriptor(ctx), clamp);
}

void FormatConverterExecutor::run() {
  if (!op.context || !op.context->converterEntries)
    return;
  switch (direction()) {
  case 1: unpack(); break;
  case 0:
  case 2: pack(); break;
  default: break;
  }
}

bool runPixelOpConverter(PixelOp& op, int32_t surfacePitch, const PixelStoreState& pixelStore) {
  FormatConverterExecutor executor(op, surfacePitch, pixelStore);
  executor.code = converterDirection(op);
  executor.run();
  return executor.converted;
}

namespace {

/// A framebuffer read handed to the executor band by band: each band of
/// surface rows goes to the client rows it lands in.
struct FramebufferReadBands {
  PixelOp& op;
  const PixelStoreState& store;
  uint8_t* clientBase;
  int32_t clientRowStride;
};

void convertFramebufferBand(void* data, int32_t firstRow, int32_t count, uint8_t* texels, int64_t pitch) {
  FramebufferReadBands& bands = *static_cast<FramebufferReadBands*>(data);
  PixelOp& op = bands.op;
  const int32_t height = op.height;
  op.height = count;
  op.srcOperand->setMapping(texels, true);
  op.dstOperand->setMapping(bands.clientBase + int64_t(firstRow) * bands.clientRowStride, false);
  runPixelOpConverter(op, int32_t(pitch), bands.store);
  op.height = height;
}

/// A multisampled read surface as its samples resolve: the clipped
/// rectangle averaged on the GPU into a temporary surface, whose rows (GL
/// row 0 first) go to the client as one band. False, nothing written, when
/// the clamp could change a texel or the rectangle cannot be resolved.
bool convertResolvedRead(PixelOp& op, const ReadRect& clipped, FramebufferReadBands& bands) {
  const RenderSurface* surface = op.surface;
  if (op.clamp && (!surface->format || surface->format->componentType != GL_UNSIGNED_NORMALIZED))
    return false;
  ResolvedCopyRegion region;
  if (!resolveCopyRegion(op.context, op.surface, clipped, region))
    return false;
  const FormatInfo* info = lookupFormatInfo(uint32_t(region.layout));
  if (!info)
    return false;
  // The temporary surface is of the read surface's internal format, whose
  // layout may differ from the read surface's own.
  const int32_t surfaceFormat = op.srcFormat;
  op.srcFormat = int32_t(region.layout);
  convertFramebufferBand(&bands, 0, clipped.y1 - clipped.y0, region.texels.data(),
                         int64_t(info->bytesPerPixel) * (clipped.x1 - clipped.x0));
  op.srcFormat = surfaceFormat;
  return true;
}

bool readsColour(uint32_t formatClass) {
  return formatClass != FormatClassDepthComponent && formatClass != FormatClassStencilIndex &&
         formatClass != FormatClassDepthStencil && formatClass != FormatClassColorIndex;
}

} // namespace

bool convertFramebufferRead(PixelOp& op, uint8_t* clientBase) {
  GlContext* ctx = op.context;
  const PixelStoreState* active = ctx ? ctx->pixelTransfer.activePixelStore : nullptr;
  if (!active || !ctx->readFramebuffer || !readsColour(op.clientFormat) || !op.srcOperand || !op.dstOperand)
    return false;
  const ReadRect wanted{op.x, op.y, op.x + op.width, op.y + op.height};
  ReadRect clipped{};
  if (clipReadRectToFramebuffer(ctx->readFramebuffer->state, wanted, clipped) == 2)
    return true;
  // The client image keeps the rows of the whole rectangle; the clipped
  // one starts inside it.
  PixelStoreState store = *active;
  if (!store.rowLength)
    store.rowLength = op.width;
  PixelConvImage client{};
  op.dstOperand->setMapping(clientBase, false);
  if (!describeConverterClientImage(op, *op.dstOperand, store, client))
    return false;
  uint8_t* inside = clientBase + int64_t(clipped.x0 - op.x) * client.pixelStride +
                    int64_t(clipped.y0 - op.y) * client.rowStride;
  const int32_t width = op.width, height = op.height;
  op.width = clipped.x1 - clipped.x0;
  op.height = clipped.y1 - clipped.y0;
  FramebufferReadBands bands{op, store, inside, client.rowStride};
  const bool read = isMultisampledCopySource(op.surface)
                        ? convertResolvedRead(op, clipped, bands)
                        : readFramebufferRowsVerbatim(ctx, clipped.x0, clipped.y0, op.width, op.height,
                                                      FormatId(op.srcFormat), nullptr, convertFramebufferBand, &bands);
  op.width = width;
  op.height = height;
  return read;
}

} // namespace qa
