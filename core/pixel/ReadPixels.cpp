#include "core/pixel/ReadPixels.h"

#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlush.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/CopyTexResolve.h"
#include "core/pixel/CpuMemcpyExecutor.h"
#include "core/pixel/FormatConverterExecutor.h"
#include "core/pixel/PixelConvChain.h"
#include "core/pixel/PixelOperands.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/RowCopy.h"
#include "core/pixel/TexImageValidation.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferAccess.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "hw/GpuContextState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <limits>
#include <new>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kPackBufferTarget = 2;
constexpr GLenum kRenderModeFeedback = 0x1C01;
/// The 24-bit depth type, accepted only with GL_DEPTH_COMPONENT.
constexpr GLenum kDepth24InWordsType = 0x14FF;

GpuContextState* gpuOfContext(GlContext* ctx) {
  if (!ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

bool isWindowSystemFramebuffer(const Framebuffer* framebuffer) { return framebuffer->name == 0; }

/// The colour slot the read buffer names, -1 when it is unset.
int32_t readColorSlot(const GlContext* ctx, const Framebuffer* framebuffer) {
  if (isWindowSystemFramebuffer(framebuffer))
    return ctx->colorBuffer.readBuffer ? int32_t(ctx->colorBuffer.readBufferIndex) : -1;
  return framebuffer->state.readBuffer ? framebuffer->state.readSlot : -1;
}

RenderSurface* slotSurface(const Framebuffer* framebuffer, int32_t slot) {
  return slot >= 0 && slot < int32_t(kFramebufferSlotCount) ? framebuffer->state.slots[slot] : nullptr;
}

} // namespace

/// The surface a read of \p formatClass reads and its slot; null when a
/// slot it needs is empty or the read buffer is unset.
RenderSurface* readSurfaceFor(const GlContext* ctx, const Framebuffer* framebuffer, uint32_t formatClass,
                              int32_t& slot) {
  switch (formatClass) {
  case FormatClassDepthComponent:
    slot = kDepthSlot;
    return slotSurface(framebuffer, kDepthSlot);
  case FormatClassStencilIndex:
    slot = kStencilSlot;
    return slotSurface(framebuffer, kStencilSlot);
  case FormatClassDepthStencil:
    slot = kDepthSlot;
    return slotSurface(framebuffer, kStencilSlot) ? slotSurface(framebuffer, kDepthSlot) : nullptr;
  default:
    slot = readColorSlot(ctx, framebuffer);
    return slotSurface(framebuffer, slot);
  }
}

/// The surface layout a read converts from.
FormatId surfaceFormatId(const RenderSurface* surface) {
  if (surface->format && surface->format->formatId >= 0)
    return FormatId(surface->format->formatId);
  return surface->formatId == kNoSurfaceFormatId ? kNoFormatId : surface->formatId;
}

uint32_t componentTypeOf(const RenderSurface* surface) {
  return surface->format ? surface->format->componentType : 0;
}

bool isIntegerSurface(const RenderSurface* surface) {
  if (surface->storage)
    return surface->storage->isIntegerFormat();
  const uint32_t type = componentTypeOf(surface);
  return type == GL_INT || type == GL_UNSIGNED_INT;
}

namespace {

bool isFloatSurface(const RenderSurface* surface) {
  if (surface->storage)
    return surface->storage->isFloatFormat();
  return componentTypeOf(surface) == GL_FLOAT;
}

/// The read surface has an allocation the GPU can reach.
bool surfaceHasDeviceResource(const RenderSurface* surface) {
  if (surface->storage)
    return surface->storage->getDeviceResource() != nullptr;
  return surface->auxSurfRes != nullptr;
}

bool isIntegerClass(uint32_t formatClass) {
  return (formatClass >= FormatClassRgbaInteger && formatClass <= FormatClassBgrInteger) ||
         formatClass == FormatClassRgbxInteger;
}

/// The alignment a pack-buffer offset needs for a client type: 0 for none.
uint32_t packOffsetAlignment(GLenum type) {
  switch (type) {
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT:
  case GL_UNSIGNED_INT_8_8_8_8:
  case GL_UNSIGNED_INT_10_10_10_2:
  case GL_UNSIGNED_INT_8_8_8_8_REV:
  case GL_UNSIGNED_INT_10F_11F_11F_REV:
  case GL_UNSIGNED_INT_5_9_9_9_REV:
  case GL_UNSIGNED_INT_2_10_10_10_REV:
  case GL_UNSIGNED_INT_24_8:
  case kDepth24InWordsType:
    return 4;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT:
  case GL_UNSIGNED_SHORT_5_6_5:
  case GL_UNSIGNED_SHORT_4_4_4_4:
  case GL_UNSIGNED_SHORT_5_5_5_1:
  case GL_UNSIGNED_SHORT_5_6_5_REV:
  case GL_UNSIGNED_SHORT_4_4_4_4_REV:
  case GL_UNSIGNED_SHORT_1_5_5_5_REV:
    return 2;
  case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
    return 8;
  default:
    return 0;
  }
}

BufferObject* boundPackBuffer(const GlContext* ctx) {
  BufferObject* buffer = ctx->vertexArrayBindings.buffers[kPackBufferTarget];
  return buffer && buffer->name ? buffer : nullptr;
}

/// The pack-buffer checks; true when the read may go on.
bool packBufferAccepts(GlContext* ctx, const BufferObject* buffer, GLenum type, uintptr_t offset,
                       int32_t width, int32_t height, uint32_t formatClass, uint32_t typeCode) {
  const bool persistentlyMapped = buffer->immutable && (buffer->accessFlags & GL_MAP_PERSISTENT_BIT);
  const uint32_t alignment = packOffsetAlignment(type);
  bool accepted = (!buffer->mapped || persistentlyMapped) && buffer->size > 0 &&
                  (alignment == 0 || offset % alignment == 0);
  if (accepted) {
    // 64-bit throughout: a huge skip or row length must not wrap into a
    // count the buffer seems to hold.
    const int64_t extent = computeClientImageOffset(ctx, kPixelStorePack, width, height, 1, typeCode, formatClass);
    accepted = extent >= 0 && offset <= uintptr_t(std::numeric_limits<int64_t>::max() - extent) &&
               int64_t(offset) + extent <= buffer->size;
  }
  if (!accepted)
    recordGlError(ctx, GL_INVALID_OPERATION);
  return accepted;
}

} // namespace

/// Brings the read framebuffer up to date and checks it; false when the
/// read ends (with the error recorded).
bool readFramebufferUsable(GlContext* ctx) {
  Framebuffer* read = ctx->readFramebuffer;
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (ctx->readDrawable == ctx->drawDrawable && read && isWindowSystemFramebuffer(read) &&
      (ctx->flags & kDrawableDirty) && hooks.validateRead)
    hooks.validateRead(ctx);
  if (ctx->flags & kReadFramebufferDirty) {
    const GLenum result = checkFramebufferComplete(ctx, GL_READ_FRAMEBUFFER, false, false);
    if (result != 0 && result != GL_FRAMEBUFFER_COMPLETE)
      return false;
  }
  if (!read)
    return false;
  if (!read->state.complete) {
    recordGlError(ctx, isWindowSystemFramebuffer(read) ? GL_OUT_OF_MEMORY : GL_INVALID_FRAMEBUFFER_OPERATION);
    return false;
  }
  return true;
}

namespace {

/// Records a format or type check's error (the check posted its own
/// message); true when there was none.
bool formatCheckPassed(GlContext* ctx, GLenum error) {
  if (error)
    storeGlError(ctx, error);
  return error == 0;
}

/// The pack record as a read holds it: active, with its image skip zeroed;
/// everything is put back when the read ends, whichever way it ends.
class PackRecordHold {
public:
  explicit PackRecordHold(GlContext* ctx) : ctx_(ctx), savedSkipImages_(ctx->pixelTransfer.pack.skipImages) {
    PixelTransferState& p = ctx->pixelTransfer;
    p.pixelPathAccumulatedBits |= ctx->pixelPathStateWord;
    p.activePixelStore = &p.pack;
    p.pack.skipImages = 0;
  }
  ~PackRecordHold() {
    PixelTransferState& p = ctx_->pixelTransfer;
    p.pack.skipImages = savedSkipImages_;
    p.activePixelStore = nullptr;
    ctx_->pixelPathStateWord = 0;
  }
  PackRecordHold(const PackRecordHold&) = delete;
  PackRecordHold& operator=(const PackRecordHold&) = delete;

private:
  GlContext* ctx_;
  int32_t savedSkipImages_;
};

/// The clamp of a colour read: GL_CLAMP_READ_COLOR, with GL_FIXED_ONLY
/// clamping what is not a float or integer surface.
bool clampsColour(const GlContext* ctx, const RenderSurface* surface) {
  const GLenum mode = ctx->raster.readColorClamp;
  if (mode == GL_TRUE)
    return true;
  if (isFloatSurface(surface))
    return false;
  return mode == GL_FIXED_ONLY && !isIntegerSurface(surface);
}

/// What a software read does beside converting: the pack record's byte
/// swap, and the pixel-transfer operations that act on the read.
struct ReadSteps {
  bool swap;
  bool transfers;
};

bool readClientImage(GlContext* ctx, PixelConvImage& client, int32_t x, int32_t y, ReadSteps steps);

constexpr FormatId kStencilBytes = 283;
constexpr FormatId kFloatDepthClient = 300;
constexpr FormatId kDepthWordClient = 303;
constexpr FormatId kPackedDepthStencilClient = 304;
constexpr FormatId kFloatDepthStencilClient = 305;
constexpr FormatId kDepth24Stencil8Surface = 433;
constexpr FormatId kFloatDepthStencil8Surface = 435;

/// The layout a read of \p clientClass converts from on a surface of
/// \p surfaceFormat: a stencil read of packed depth-stencil texels reads
/// their stencil byte (the last of a 24/8 texel, the fifth of a 32/8 one).
FormatId readLayoutOf(FormatId surfaceFormat, uint32_t clientClass, int64_t& elementOffset) {
  elementOffset = 0;
  if (clientClass != FormatClassStencilIndex)
    return surfaceFormat;
  if (surfaceFormat == kDepth24Stencil8Surface) {
    elementOffset = 3;
    return kStencilBytes;
  }
  if (surfaceFormat == kFloatDepthStencil8Surface) {
    elementOffset = 4;
    return kStencilBytes;
  }
  return surfaceFormat;
}

bool readPixelsCpuHalf(GlContext* ctx, const PixelConvImage& client, FormatId format, int64_t byteOffset, int32_t x,
                       int32_t y, bool transfers) {
  PixelConvImage half = client;
  half.format = format;
  half.data = pixel::advanceBytes(half.data, byteOffset);
  return readClientImage(ctx, half, x, y, ReadSteps{false, transfers});
}

/// The active pixel-store record with its byte swap off for a scope: the
/// depth-stencil client layouts swap nothing, so neither half of a split
/// read may swap its own part of the texel.
class UnswappedActiveRecord {
public:
  explicit UnswappedActiveRecord(GlContext* ctx) : ctx_(ctx), saved_(ctx->pixelTransfer.activePixelStore) {
    if (saved_) {
      unswapped_ = *saved_;
      unswapped_.swapBytes = 0;
      ctx->pixelTransfer.activePixelStore = &unswapped_;
    }
  }
  ~UnswappedActiveRecord() { ctx_->pixelTransfer.activePixelStore = saved_; }
  UnswappedActiveRecord(const UnswappedActiveRecord&) = delete;
  UnswappedActiveRecord& operator=(const UnswappedActiveRecord&) = delete;

private:
  GlContext* ctx_;
  const PixelStoreState* saved_;
  PixelStoreState unswapped_{};
};

/// The transfer operations that a depth-stencil word read as a whole would
/// skip: with any of them on, depth and stencil are read apart.
constexpr uint32_t kSplitDepthStencilTransfers = kPixelTransferMapStencil | kPixelTransferIndexShiftOffset |
                                                 kPixelTransferDepthScaleBias | kPixelTransferZoom;

/// Whether a depth-stencil read of \p client takes the texels of the
/// framebuffer's depth-stencil texture as whole words: the client word is
/// the texture's own (24-bit depth with stencil, or float depth with
/// stencil) and no transfer operation acts on depth or stencil.
bool readsDepthStencilWords(const GlContext* ctx, const Framebuffer* read, const PixelConvImage& client) {
  int32_t slot = -1;
  const RenderSurface* surface = readSurfaceFor(ctx, read, FormatClassDepthStencil, slot);
  if (!surface || !surface->isTexture || (ctx->pixelTransfer.transferFlags & kSplitDepthStencilTransfers))
    return false;
  const FormatId layout = surfaceFormatId(surface);
  return client.format == kFloatDepthStencilClient ? layout == kFloatDepthStencil8Surface
                                                   : client.format == kPackedDepthStencilClient &&
                                                         layout == kDepth24Stencil8Surface;
}

/// Depth into the depth position of every client texel, then stencil into
/// its stencil position: the first word's upper 24 bits and low byte of
/// GL_UNSIGNED_INT_24_8, the float and the fifth byte of
/// GL_FLOAT_32_UNSIGNED_INT_24_8_REV. With \p transfers the depth half
/// takes the depth scale and bias, the stencil half the index shift,
/// offset and stencil map, as reads of depth or stencil alone do.
bool readDepthStencilHalves(GlContext* ctx, const PixelConvImage& client, int32_t x, int32_t y, bool transfers) {
  const bool floatDepth = client.format == kFloatDepthStencilClient;
  const UnswappedActiveRecord unswapped(ctx);
  const bool depthRead =
      readPixelsCpuHalf(ctx, client, floatDepth ? kFloatDepthClient : kDepthWordClient, 0, x, y, transfers);
  const bool stencilRead = readPixelsCpuHalf(ctx, client, kStencilBytes, floatDepth ? 4 : 0, x, y, transfers);
  return depthRead && stencilRead;
}

/// The conversion of rows whose layouts the route tables describe: the
/// converter's pack route built into the context's chain; any other pair
/// row by row through the depth, stencil and surface steps of
/// convertImageByPixels. False when the pair has no conversion.
class RouteConversion {
public:
  RouteConversion() = default;
  RouteConversion(GlContext* ctx, FormatId surfaceLayout, FormatId clientLayout) : ctx_(ctx) {
    const uint32_t column = uint32_t(surfaceLayout) - pixel::kFirstRouteColumn;
    if (clientLayout >= pixel::kRouteRows || column >= pixel::kRouteColumns ||
        pixel::packCellFamily(clientLayout, column) == pixel::RouteFamily::Pending) {
      possible_ = canConvertFormats(surfaceLayout, clientLayout);
      return;
    }
    chain_ = pixel::contextChain(ctx);
    if (!chain_)
      return;
    pixel::resetChain(*chain_);
    pixel::walkPackRoute(ctx, *chain_, surfaceLayout, clientLayout);
    pixel::finishChain(*chain_);
    possible_ = true;
  }

  bool possible() const { return possible_; }

  void operator()(const PixelConvImage& from, PixelConvImage& to, bool clamp) const {
    if (chain_)
      pixel::runChain(ctx_, *chain_, from, to, clamp ? 1 : 0);
    else
      convertImageByPixels(from, to, clamp);
  }

private:
  GlContext* ctx_ = nullptr;
  pixel::PixelConvChain* chain_ = nullptr;
  bool possible_ = false;
};

constexpr FormatId kDepth24Surface = 432;
constexpr FormatId kFloatDepthSurface = 434;

/// How a read's rows are converted: through the converter's pack route
/// (RouteConversion), or, with GL's pixel-transfer operations acting on
/// the read, through the converter's own pack chain for them.
class ReadConversion {
public:
  /// With \p transfers, a read that GL's pixel-transfer operations act on
  /// (colour scale, bias and maps; depth scale and bias; index shift,
  /// offset and the stencil map) is converted by
  /// the converter's own pack chain, which applies them and swaps the
  /// client's bytes itself.
  ReadConversion(GlContext* ctx, FormatId surfaceLayout, FormatId clientLayout, bool clamp, bool transfers = false)
      : ctx_(ctx), clamp_(clamp) {
    if (transfers && ctx->converterEntries) {
      transferChain_ = transferChainOf(ctx, clientLayout);
      if (transferChain_ != TransferChain::None) {
        possible_ = true;
        return;
      }
    }
    route_ = RouteConversion(ctx, surfaceLayout, clientLayout);
    possible_ = route_.possible();
  }

  bool possible() const { return possible_; }

  /// Whether the conversion swaps the client's bytes itself.
  bool swapsBytes() const { return transferChain_ != TransferChain::None; }

  void operator()(const PixelConvImage& from, PixelConvImage& to) const {
    if (transferChain_ == TransferChain::None)
      route_(from, to, clamp_);
    else if (writesItsOwnLayout(to))
      runTransferChain(from, to);
    else
      convertThroughStagedRow(from, to);
  }

private:
  enum class TransferChain { None, Pack, Depth };

  /// The pack chain a read into \p clientLayout takes for the transfer
  /// operations that are on: none when no operation acts on the read.
  static TransferChain transferChainOf(const GlContext* ctx, FormatId clientLayout) {
    const FormatInfo* info = lookupFormatInfo(uint32_t(clientLayout));
    const uint32_t flags = ctx->pixelTransfer.transferFlags;
    if (!info)
      return TransferChain::None;
    switch (info->formatClass) {
    case FormatClassDepthComponent:
      return flags & kPixelTransferDepthScaleBias ? TransferChain::Depth : TransferChain::None;
    case FormatClassStencilIndex:
      return flags & (kPixelTransferMapStencil | kPixelTransferIndexShiftOffset) ? TransferChain::Pack
                                                                                  : TransferChain::None;
    case FormatClassDepthStencil:
      return TransferChain::None;
    default:
      return !isIntegerClass(info->formatClass) && (flags & (kPixelTransferMapColor | kPixelTransferColorScaleBias))
                 ? TransferChain::Pack
                 : TransferChain::None;
    }
  }

  /// Whether the pack chain can write the client's texels itself: texels
  /// one layout apart, and not the 24-bit depth word, whose depth the
  /// chain's depth step puts in the surface's bits rather than above the
  /// stencil byte the client word keeps for it.
  static bool writesItsOwnLayout(const PixelConvImage& to) {
    const FormatInfo* info = lookupFormatInfo(uint16_t(to.format));
    return info && int64_t(info->bytesPerPixel) == to.pixelStride && to.format != kDepthWordClient;
  }

  void runTransferChain(const PixelConvImage& from, PixelConvImage& to) const {
    const ConverterEntries& entries = *ctx_->converterEntries;
    if (transferChain_ == TransferChain::Pack)
      entries.buildPack(ctx_, from, to, ctx_->pixelTransfer.transferFlags, clamp_ ? 1 : 0);
    else
      entries.buildDepthPack(ctx_, from, to);
    entries.run(ctx_, from, to, nullptr, clamp_ ? 1 : 0);
  }

  /// Texels that lie apart in the client (a half of a depth-stencil
  /// texel) or the 24-bit depth word. Depth: each row through the depth
  /// chain into a tight row, whose texels are those of the depth surface
  /// the chain's last step writes (24-bit depth for the depth word, float
  /// depth for floats), then from there into the client as a read of that
  /// surface converts. Stencil: the stencil steps, which take the index
  /// transfer themselves, straight into the client.
  void convertThroughStagedRow(const PixelConvImage& from, PixelConvImage& to) const {
    if (transferChain_ != TransferChain::Depth) {
      convertImageByPixels(from, to, clamp_);
      return;
    }
    const FormatId stagedSurface = to.format == kDepthWordClient ? kDepth24Surface : kFloatDepthSurface;
    const int32_t bytes = int32_t(lookupFormatInfo(uint16_t(to.format))->bytesPerPixel);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(from.width) * size_t(bytes)]);
    if (!row || !canConvertFormats(stagedSurface, FormatId(to.format)))
      return;
    for (int32_t i = 0; i < from.height; ++i) {
      PixelConvImage source = from;
      source.height = 1;
      source.data = pixel::advanceBytes(from.data, int64_t(i) * from.rowStride);
      PixelConvImage middle = source;
      middle.format = to.format;
      middle.pixelStride = bytes;
      middle.rowStride = bytes * from.width;
      middle.data = row.get();
      runTransferChain(source, middle);
      middle.format = int16_t(stagedSurface);
      PixelConvImage out = to;
      out.height = 1;
      out.data = pixel::advanceBytes(to.data, int64_t(i) * to.rowStride);
      convertImageByPixels(middle, out, false);
    }
  }

  GlContext* ctx_;
  RouteConversion route_;
  bool clamp_;
  bool possible_ = false;
  TransferChain transferChain_ = TransferChain::None;
};

/// Whether the source's rows reach the client as they stand: the same
/// layout on both sides, the whole texel read, no byte swap, and no clamp
/// that could change a texel (clamping an unsigned normalized texel to
/// [0, 1] leaves it as it is).
bool readsVerbatim(const RenderSurface* surface, const ReadSource& source, const PixelConvImage& client,
                   bool clamp, uint32_t swapUnit) {
  return source.image.format == client.format && source.elementOffset == 0 && swapUnit == 0 &&
         source.image.pixelStride == client.pixelStride &&
         (!clamp || componentTypeOf(surface) == GL_UNSIGNED_NORMALIZED);
}

/// Each source row in one pass from the mapping, following its tiling,
/// into its client row.
void copyRowsVerbatim(const RenderSurface* surface, const ReadSource& source, const PixelConvImage& client) {
  const int64_t rowBytes = int64_t(source.image.pixelStride) * source.image.width;
  uint8_t* out = static_cast<uint8_t*>(client.data);
  for (int32_t i = 0; i < source.image.height; ++i) {
    copyMappedSurfaceRow(surface, source.byteX, source.firstRow + i * source.rowStep, rowBytes, out);
    out += client.rowStride;
  }
}

/// One source row converted into its client row; with a swap unit the
/// row is converted into \p converted first and its units byte-reversed
/// on their way to the client.
void convertRowToClient(const ReadConversion& convert, const PixelConvImage& row, PixelConvImage& out,
                        uint8_t* converted, uint64_t clientRowBytes, uint32_t swapUnit) {
  if (!swapUnit) {
    convert(row, out);
    return;
  }
  PixelConvImage into = out;
  into.data = converted;
  convert(row, into);
  copyRowSwapped(out.data, converted, clientRowBytes, swapUnit);
}

/// Each source row copied once into a staging row, in the mapping's
/// tiling, and converted from there into its client row; with a swap unit
/// the converted row's units are byte-reversed on their way to the client.
/// False, nothing written, when the staging rows cannot be had.
bool convertStagedRows(const RenderSurface* surface, const ReadSource& source, const PixelConvImage& client,
                       const ReadConversion& convert, uint32_t swapUnit) {
  const int64_t rowBytes = int64_t(source.image.pixelStride) * source.image.width;
  const int64_t clientRowBytes = int64_t(client.pixelStride) * client.width;
  std::unique_ptr<uint8_t[]> staging(new (std::nothrow) uint8_t[size_t(rowBytes)]);
  std::unique_ptr<uint8_t[]> converted(swapUnit ? new (std::nothrow) uint8_t[size_t(clientRowBytes)] : nullptr);
  if (swapUnit && !converted)
    return false;
  if (!staging && surface->mappedTiling == kMappedLinear && !swapUnit) {
    PixelConvImage whole = source.image;
    whole.data = pixel::advanceBytes(whole.data, source.elementOffset);
    PixelConvImage out = client;
    convert(whole, out);
    return true;
  }
  if (!staging)
    return false;
  PixelConvImage row = source.image;
  row.height = 1;
  row.data = staging.get() + source.elementOffset;
  PixelConvImage out = client;
  out.height = 1;
  for (int32_t i = 0; i < source.image.height; ++i) {
    copyMappedSurfaceRow(surface, source.byteX, source.firstRow + i * source.rowStep, rowBytes, staging.get());
    convertRowToClient(convert, row, out, converted.get(), uint64_t(clientRowBytes), swapUnit);
    out.data = pixel::advanceBytes(out.data, client.rowStride);
  }
  return true;
}

/// glReadPixels' transfer as the path choice sees it: the read surface as
/// its source, client memory or the pack buffer as its destination.
class ReadPixelsOp final : public PixelOp {
public:
  ReadPixelsOp(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t formatClass,
               uint32_t typeCode, RenderSurface* readSurface, BufferObject* packBuffer, uintptr_t pixels)
      : PixelOp(KindReadPixels, ctx, x, y, 0, width, height, 0, uint8_t(formatClass), uint8_t(typeCode),
                readSurface->getFormatId() >= 0 ? readSurface->getFormatId() : surfaceFormatId(readSurface),
                clientLayoutId(formatClass, typeCode), pixels, false) {
    residencyPair = GpuToMemory;
    surface = readSurface;
    pixelBuffer = packBuffer;
    usesBufferObject = packBuffer && packBuffer->size > 0;
    if (usesBufferObject)
      bufferFormat = dstFormat;
    srcOperand.reset(new (std::nothrow) PixelSurfaceOperand(readSurface));
    if (usesBufferObject)
      dstOperand.reset(new (std::nothrow) PixelBufferObjectOperand());
    else
      dstOperand.reset(new (std::nothrow) PixelClientMemoryOperand());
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
    conversionShader = 26;
    const FormatInfo* src = lookupFormatInfo(uint32_t(srcFormat));
    if (context->raster.readColorClamp == GL_TRUE && src && !src->isUnsigned && isFloatSurface(surface)) {
      conversion = true;
      conversionShader = 27;
      const uint32_t t = src->typeCode;
      covered = conversionClass == ConversionNone && (t == TypeHalfFloat || t == TypeFloat ||
                                                      t == TypeUnsignedInt10f11f11fRev || t == TypeUnsignedInt5999Rev);
    }
    checkIntegerFormats(conversion);
    if (transferShader != 24)
      conversionShader = 27;
  }
};

/// Whether the read runs on the GPU path the choice made: the framebuffer
/// blitted into a temporary in the client layout whose rows are copied out
/// (path 3), or straight into the pack buffer (path 4). Colour reads of a
/// single-sampled surface only (an sRGB one only while sRGB writes are
/// off), into client layouts the GPU writes (gpuWritesClientLayout),
/// and depth reads; the others keep the CPU read, which handles them all.
bool readsThroughGpu(ReadPixelsOp& op, RenderSurface* surface) {
  const bool intoBuffer = op.usesBufferObject;
  if (op.path != (intoBuffer ? PixelOp::PathGpuBlit : PixelOp::PathReadBackThroughTemporary))
    return false;
  const uint32_t formatClass = op.clientFormat;
  if (formatClass == FormatClassColorIndex || formatClass == FormatClassDepthStencil)
    return false;
  // A renderbuffer's stencil is written by the stencil set-up's shader,
  // beside depth or alone, except an index shift or offset without the
  // stencil map from a source of a depth-stencil layout: the choice judges
  // the transfer by that layout, which takes no index transfer, and the
  // blit would leave it out. A texture's stencil stays on the CPU, which
  // reads it from the plane the level lives in.
  const bool stencil = formatClass == FormatClassStencilIndex;
  const uint32_t transfers = op.context->pixelTransfer.transferFlags;
  const FormatInfo* source = lookupFormatInfo(uint32_t(op.srcFormat));
  if (stencil && (!source || surface->isTexture || (source->formatClass != FormatClassStencilIndex &&
                              (transfers & kPixelTransferIndexShiftOffset) &&
                              !(transfers & kPixelTransferMapStencil))))
    return false;
  // Depth is written into the client layout's write view by the depth
  // set-up's shader, as floats or shorts, from a surface of depth alone.
  // A renderbuffer's depth beside stencil is read the same way. The rest
  // stays on the CPU: the shader's 32-bit integer words are the float's
  // bits, and a texture beside stencil holds its depth in wider texels
  // than its sampled view reads.
  const bool depth = formatClass == FormatClassDepthComponent;
  if (depth && (op.clientType == TypeUnsignedInt || !surface->format ||
                (surface->format->stencilBits != 0 && surface->isTexture)))
    return false;
  const FormatInfo* client = lookupFormatInfo(uint32_t(op.dstFormat));
  // Swapped bytes: the row copy out of the temporary reverses each
  // component's bytes into client memory; a pack buffer's components are
  // swapped in place by a pass of their own afterwards.
  const bool swapped = pixelStoreFor(op.context, kPixelStorePack).swapBytes && client && client->swapSize != 0;
  if (!client || !(depth || stencil ? client->packView.descriptor != nullptr : gpuWritesClientLayout(*client)) ||
      (swapped && intoBuffer && (!op.dstNeedsSwap || client->packView.widthScale != 1)))
    return false;
  // An sRGB surface is read as stored unless sRGB writes are on, when
  // the CPU read's conversions apply.
  const bool srgb = surface->format && surface->format->surfaceFormat != surface->format->linearSurfaceFormat;
  if (!surface->format || (srgb && (op.context->raster.enables & CapFramebufferSrgb)) ||
      surface->allocatedSamples > 1)
    return false;
  SurfaceState state{};
  PixelOpOperand::BlitResources resources;
  if (!op.srcOperand->describeForBlit(op, false, state, resources))
    return false;
  return !intoBuffer || op.dstOperand->describeForBlit(op, true, state, resources);
}

} // namespace

bool describeReadClientImage(const GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass,
                             uint32_t typeCode, uint8_t* data, PixelConvImage& out, int64_t& skipBytes) {
  const FormatId format = clientLayoutId(formatClass, typeCode);
  const FormatInfo* info = lookupFormatInfo(format);
  if (!info)
    return false;
  const PixelStoreState& record = pixelStoreFor(ctx, kPixelStorePack);
  const bool bitmap = typeCode == TypeBitmap;
  const int64_t pixel = info->bytesPerPixel;
  int64_t row = int64_t(record.rowLength ? record.rowLength : width) * pixel;
  if (bitmap)
    row = (row + 7) / 8;
  const int64_t alignment = record.alignment > 0 ? record.alignment : 1;
  if (row % alignment)
    row += alignment - row % alignment;
  const int64_t imageRows = record.imageHeight ? record.imageHeight : height;
  const int64_t skipPixelBytes = bitmap ? (int64_t(record.skipPixels) * pixel) / 8 : int64_t(record.skipPixels) * pixel;
  skipBytes = row * (int64_t(record.skipImages) * imageRows + record.skipRows) + skipPixelBytes;
  out.format = int16_t(format);
  out.width = width;
  out.height = height;
  out.rowStride = int32_t(record.invertRows ? -row : row);
  out.pixelStride = int32_t(pixel);
  out.colourSpace = 0;
  out.data = data + skipBytes;
  return true;
}

uint32_t setUpReadSource(GlContext* ctx, const RenderSurface* surface, ReadSource& source, PixelConvImage& client,
                         int32_t x, int32_t y) {
  const Framebuffer* read = ctx->readFramebuffer;
  const ReadRect wanted = {x, y, x + client.width, y + client.height};
  ReadRect clipped{};
  const uint32_t clip = clipReadRectToFramebuffer(read->state, wanted, clipped);
  if (clip == 2)
    return 2;
  if (clip == 1) {
    client.width = clipped.x1 - clipped.x0;
    client.height = clipped.y1 - clipped.y0;
    client.data = pixel::advanceBytes(client.data, int64_t(clipped.x0 - x) * client.pixelStride +
                                                     int64_t(clipped.y0 - y) * client.rowStride);
  }
  const int64_t pitch = surface->mappedPitch;
  const int64_t pixel = surface->format ? (surface->format->bitsPerPixel + 7) / 8 : 0;
  const bool windowSystem = isWindowSystemFramebuffer(read);
  source.firstRow = windowSystem ? int64_t(read->state.height) - 1 - clipped.y0 : clipped.y0;
  source.rowStep = windowSystem ? -1 : 1;
  source.byteX = clipped.x0 * pixel;
  PixelConvImage& image = source.image;
  image.format = int16_t(surfaceFormatId(surface));
  image.width = client.width;
  image.height = client.height;
  image.colourSpace = client.colourSpace;
  image.pixelStride = int32_t(pixel);
  image.rowStride = int32_t(source.rowStep * pitch);
  image.data = static_cast<uint8_t*>(surface->mappedPointer) + source.firstRow * pitch + source.byteX;
  return clip;
}

void copyMappedSurfaceRow(const RenderSurface* surface, int64_t byteX, int64_t row, int64_t bytes, uint8_t* out) {
  const uint8_t* base = static_cast<const uint8_t*>(surface->mappedPointer);
  const int64_t pitch = surface->mappedPitch;
  if (surface->mappedTiling == kMappedLinear) {
    // The mapping is usually write-combined: streaming loads read it.
    copyWithStreamingLoads(out, base + row * pitch + byteX, uint64_t(bytes), processorSimdLevel());
    return;
  }
  // Tiles are counted from the mapping's start: the first texel of a layer
  // may lie inside a tile row, at a row and byte of its own.
  const uint8_t* start = surface->mappedBase ? static_cast<const uint8_t*>(surface->mappedBase) : base;
  const int64_t place = base - start;
  copySurfaceSpan(const_cast<uint8_t*>(start), pitch, surface->mappedTiling, row + place / pitch, byteX + place % pitch,
                  bytes, out, false);
}

namespace {

/// The same span of \p rowCount consecutive memory rows from \p firstRow
/// on, row k into \p out + k * \p outPitch, as copyMappedSurfaceRow
/// copies each.
void copyMappedSurfaceRows(const RenderSurface* surface, int64_t byteX, int64_t firstRow, int64_t rowCount,
                           int64_t bytes, uint8_t* out, int64_t outPitch) {
  const uint8_t* base = static_cast<const uint8_t*>(surface->mappedPointer);
  const int64_t pitch = surface->mappedPitch;
  if (surface->mappedTiling == kMappedLinear) {
    // The mapping is usually write-combined: streaming loads read it.
    for (int64_t k = 0; k < rowCount; ++k)
      copyWithStreamingLoads(out + k * outPitch, base + (firstRow + k) * pitch + byteX, uint64_t(bytes),
                             processorSimdLevel());
    return;
  }
  const uint8_t* start = surface->mappedBase ? static_cast<const uint8_t*>(surface->mappedBase) : base;
  const int64_t place = base - start;
  copySurfaceRows(const_cast<uint8_t*>(start), pitch, surface->mappedTiling, firstRow + place / pitch, rowCount,
                  byteX + place % pitch, bytes, out, outPitch, false);
}

/// The rows a one-pass read moves at a time: a band of the tallest tiles.
constexpr int32_t kVerbatimBandRows = 32;

/// The \p height rows of \p rowBytes bytes the read source describes,
/// straight from the mapped surface into the rectangle at \p into where
/// copyBetweenSurfaces can take them. False, nothing copied, where it
/// cannot.
bool copyMappedRowsInto(const RenderSurface* surface, const ReadSource& source, int32_t height, int64_t rowBytes,
                        const SurfacePlace& into) {
  uint8_t* base = static_cast<uint8_t*>(surface->mappedPointer);
  uint8_t* start = surface->mappedBase ? static_cast<uint8_t*>(surface->mappedBase) : base;
  const int64_t pitch = surface->mappedPitch;
  const int64_t place = base - start;
  const SurfacePlace from{start, pitch, surface->mappedTiling, source.firstRow + place / pitch,
                          source.byteX + place % pitch};
  return copyBetweenSurfaces(from, source.rowStep, into, height, rowBytes);
}

/// The \p height rows the read source describes, read a band at a time in
/// memory order into a band buffer and handed to \p sink in GL order. GL
/// row i is memory row firstRow + i * rowStep, so the band of a buffer
/// whose rows run downwards is handed over from its last memory row, at a
/// negative pitch. False, no row handed over, when the buffer cannot be
/// had.
bool readVerbatimBands(const RenderSurface* surface, const ReadSource& source, int32_t height, int64_t rowBytes,
                       ReadRowSink sink, void* sinkData) {
  const int32_t bandRows = height < kVerbatimBandRows ? height : kVerbatimBandRows;
  // Rows a whole number of pages apart would share cache sets.
  const int64_t bandPitch = rowBytes + 64;
  std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[size_t(bandPitch * bandRows)]);
  if (!rows)
    return false;
  for (int32_t band = 0; band < height; band += bandRows) {
    const int32_t count = height - band < bandRows ? height - band : bandRows;
    const int64_t lowest = source.rowStep > 0 ? source.firstRow + band : source.firstRow - band - (count - 1);
    copyMappedSurfaceRows(surface, source.byteX, lowest, count, rowBytes, rows.get(), bandPitch);
    if (source.rowStep > 0)
      sink(sinkData, band, count, rows.get(), bandPitch);
    else
      sink(sinkData, band, count, rows.get() + int64_t(count - 1) * bandPitch, -bandPitch);
  }
  return true;
}

/// A multisampled colour read surface is read as its samples resolve,
/// never one sample of each pixel: the GPU averages the clipped rectangle
/// into a temporary surface, whose rows (GL row 0 first) are converted
/// into the client image. A rectangle the GPU cannot resolve leaves the
/// client memory unwritten, as a surface that cannot be mapped does
/// (false).
bool readResolvedColour(GlContext* ctx, RenderSurface* surface, PixelConvImage& client, int32_t x, int32_t y,
                        uint32_t formatClass, ReadSteps steps) {
  const ReadRect wanted = {x, y, x + client.width, y + client.height};
  ReadRect clipped{};
  const uint32_t clip = clipReadRectToFramebuffer(ctx->readFramebuffer->state, wanted, clipped);
  if (clip == 2)
    return false;
  ResolvedCopyRegion region;
  if (!resolveCopyRegion(ctx, surface, clipped, region))
    return false;
  int64_t elementOffset = 0;
  const FormatId layout = readLayoutOf(region.layout, formatClass, elementOffset);
  const FormatInfo* info = lookupFormatInfo(uint32_t(region.layout));
  const ReadConversion convert(ctx, layout, FormatId(client.format), clampsColour(ctx, surface), steps.transfers);
  if (!info || !convert.possible())
    return false;
  PixelConvImage out = client;
  out.width = clipped.x1 - clipped.x0;
  out.height = 1;
  out.data = pixel::advanceBytes(client.data, int64_t(clipped.x0 - x) * client.pixelStride +
                                                  int64_t(clipped.y0 - y) * client.rowStride);
  PixelConvImage row{};
  row.format = int16_t(layout);
  row.width = out.width;
  row.height = 1;
  row.colourSpace = client.colourSpace;
  row.pixelStride = int32_t(info->bytesPerPixel);
  row.rowStride = row.pixelStride * row.width;
  const uint32_t swapUnit = steps.swap && !convert.swapsBytes() && pixelStoreFor(ctx, kPixelStorePack).swapBytes
                                ? lookupFormatInfo(uint16_t(client.format))->swapSize
                                : 0;
  const int64_t clientRowBytes = int64_t(out.pixelStride) * out.width;
  std::vector<uint8_t> converted(swapUnit ? size_t(clientRowBytes) : 0);
  for (int32_t i = 0; i < clipped.y1 - clipped.y0; ++i) {
    row.data = region.texels.data() + size_t(i) * size_t(row.rowStride) + elementOffset;
    convertRowToClient(convert, row, out, converted.data(), uint64_t(clientRowBytes), swapUnit);
    out.data = pixel::advanceBytes(out.data, client.rowStride);
  }
  return true;
}

/// The software read with the steps \p steps allows (the halves of a
/// depth-stencil read swap nothing: their client layout swaps nothing).
/// False when nothing could be read: no surface, a pair without a
/// conversion, a surface that cannot be mapped or a rectangle outside the
/// framebuffer.
bool readClientImage(GlContext* ctx, PixelConvImage& client, int32_t x, int32_t y, ReadSteps steps) {
  Framebuffer* read = ctx->readFramebuffer;
  const FormatInfo* clientInfo = lookupFormatInfo(uint16_t(client.format));
  if (!read || !clientInfo)
    return false;
  if (clientInfo->formatClass == FormatClassDepthStencil && !readsDepthStencilWords(ctx, read, client))
    return readDepthStencilHalves(ctx, client, x, y, steps.transfers);
  int32_t slot = -1;
  RenderSurface* surface = readSurfaceFor(ctx, read, clientInfo->formatClass, slot);
  int64_t elementOffset = 0;
  const FormatId layout =
      surface ? readLayoutOf(surfaceFormatId(surface), clientInfo->formatClass, elementOffset) : kNoFormatId;
  if (!surface)
    return false;
  const bool colour = clientInfo->formatClass != FormatClassDepthComponent &&
                      clientInfo->formatClass != FormatClassStencilIndex &&
                      clientInfo->formatClass != FormatClassDepthStencil;
  const bool clamp = colour && clampsColour(ctx, surface);
  const ReadConversion convert(ctx, layout, FormatId(client.format), clamp, steps.transfers);
  if (!convert.possible())
    return false;
  FramebufferState& state = read->state;
  uint32_t mask = 1u << slot;
  if (clientInfo->formatClass == FormatClassDepthStencil)
    mask |= 1u << kStencilSlot;
  if (resolveFramebufferForRead(ctx, state, mask, true, true))
    if (GpuContextState* gpu = gpuOfContext(ctx))
      submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
  if (colour && isMultisampledCopySource(surface))
    return readResolvedColour(ctx, surface, client, x, y, clientInfo->formatClass, steps);
  // A surface the CPU cannot reach is a failed read, never an empty one.
  if (!state.access.acquire || !state.access.acquire(state.access.hookOwner, state, mask, kFramebufferAccessRead)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  ReadSource source{};
  bool readDone = false;
  if (surface->mappedPointer && setUpReadSource(ctx, surface, source, client, x, y) != 2) {
    source.image.format = int16_t(layout);
    source.elementOffset = elementOffset;
    const bool swap = steps.swap && pixelStoreFor(ctx, kPixelStorePack).swapBytes;
    const uint32_t swapUnit = swap && !convert.swapsBytes() ? clientInfo->swapSize : 0;
    if (readsVerbatim(surface, source, client, clamp, swapUnit)) {
      copyRowsVerbatim(surface, source, client);
      readDone = true;
    } else {
      readDone = convertStagedRows(surface, source, client, convert, swapUnit);
    }
  }
  state.access.release(state, kFramebufferAccessRead);
  return readDone;
}

/// A read on the CPU copy path: the op's rectangle copied from the mapped
/// colour surface in \p slot, clipped to the read framebuffer, into the
/// client memory at \p pixels under the pack record. False, nothing
/// copied, where the copy cannot take the surface's bytes as they stand
/// (the caller then reads through readPixelsCpu).
bool readByClippedPack(PixelOp& op, RenderSurface* surface, int32_t slot, uint8_t* pixels) {
  const FormatInfo* client = lookupFormatInfo(uint32_t(op.dstFormat));
  const bool colour = op.clientFormat != FormatClassDepthComponent && op.clientFormat != FormatClassStencilIndex &&
                      op.clientFormat != FormatClassDepthStencil;
  if (!colour || !client || !surface->format || slot < 0 ||
      uint32_t(surface->format->bitsPerPixel + 7) / 8 != uint32_t(client->bytesPerPixel))
    return false;
  if (isMultisampledCopySource(surface) || !op.srcOperand->map(op, nullptr, PixelOpOperand::kMapRead))
    return false;
  const bool mapped = op.srcOperand->getMappedPointer() != nullptr;
  if (mapped) {
    op.dstOperand->setMapping(pixels, false);
    CpuMemcpyExecutor(op, CpuMemcpyPack, int32_t(surface->mappedPitch), true).run();
  }
  op.srcOperand->unmap(op, true);
  return mapped;
}

} // namespace

void readPixelsCpu(GlContext* ctx, PixelConvImage& client, int32_t x, int32_t y) {
  readClientImage(ctx, client, x, y, ReadSteps{true, true});
}

bool readFramebufferRegion(GlContext* ctx, PixelConvImage& client, int32_t x, int32_t y) {
  return readClientImage(ctx, client, x, y, ReadSteps{false, false});
}

bool readFramebufferRowsVerbatim(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                                 FormatId layout, const SurfacePlace* into, ReadRowSink sink, void* sinkData) {
  Framebuffer* read = ctx->readFramebuffer;
  int32_t slot = -1;
  RenderSurface* surface = read ? readSurfaceFor(ctx, read, FormatClassRgba, slot) : nullptr;
  if (!surface || surfaceFormatId(surface) != layout || isMultisampledCopySource(surface))
    return false;
  if (clampsColour(ctx, surface) && componentTypeOf(surface) != GL_UNSIGNED_NORMALIZED)
    return false;
  const FormatInfo* info = lookupFormatInfo(uint32_t(layout));
  if (!info)
    return false;
  FramebufferState& state = read->state;
  const uint32_t mask = 1u << slot;
  if (resolveFramebufferForRead(ctx, state, mask, true, true))
    if (GpuContextState* gpu = gpuOfContext(ctx))
      submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
  if (!state.access.acquire || !state.access.acquire(state.access.hookOwner, state, mask, kFramebufferAccessRead))
    return false;
  const int64_t rowBytes = int64_t(info->bytesPerPixel) * width;
  PixelConvImage client{};
  client.format = int16_t(layout);
  client.width = width;
  client.height = height;
  client.pixelStride = int32_t(info->bytesPerPixel);
  client.rowStride = int32_t(rowBytes);
  ReadSource source{};
  bool done = surface->mappedPointer && setUpReadSource(ctx, surface, source, client, x, y) == 0 &&
              source.image.pixelStride == client.pixelStride;
  if (done && !(into && copyMappedRowsInto(surface, source, height, rowBytes, *into)))
    done = readVerbatimBands(surface, source, height, rowBytes, sink, sinkData);
  state.access.release(state, kFramebufferAccessRead);
  return done;
}

void readPixelsCore(GlContext* ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    GLsizei bufSize, void* pixels) {
  if (!readFramebufferUsable(ctx))
    return;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  if (ctx->version.gles && !formatCheckPassed(ctx, validateEsReadPixelsFormatType(ctx, format, type)))
    return;
  const GLenum glType = type;
  uint32_t formatClass = format;
  uint32_t typeCode = type;
  if (!formatCheckPassed(ctx, validateTexImageFormatType(ctx, formatClass, typeCode, PixelOpReadPixels)))
    return;
  Framebuffer* read = ctx->readFramebuffer;
  if (!isWindowSystemFramebuffer(read) && read->state.samples != 1) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  int32_t slot = -1;
  const RenderSurface* surface = readSurfaceFor(ctx, read, formatClass, slot);
  const bool integerMismatch = surface && !ctx->version.gles && formatClass != FormatClassStencilIndex &&
                               isIntegerSurface(surface) != isIntegerClass(formatClass);
  if (!surface || integerMismatch) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (width < 1 || height < 1) {
    if (width < 0 || height < 0)
      recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  BufferObject* packBuffer = boundPackBuffer(ctx);
  if (packBuffer && !ctx->displayListExecution &&
      !packBufferAccepts(ctx, packBuffer, glType, reinterpret_cast<uintptr_t>(pixels), width, height, formatClass,
                         typeCode))
    return;

  PackRecordHold hold(ctx);
  ReadPixelsOp op(ctx, x, y, width, height, formatClass, typeCode, const_cast<RenderSurface*>(surface), packBuffer,
                  reinterpret_cast<uintptr_t>(pixels));
  if (!op.srcOperand || !op.dstOperand) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  if (!surfaceHasDeviceResource(surface)) {
    op.cpuCopyAllowed = false;
    op.pathChosen = false;
  }
  const int32_t path = op.getPath();
  const bool intoBuffer = op.usesBufferObject;
  PixelConvImage client{};
  int64_t skipBytes = 0;
  if (!describeReadClientImage(ctx, width, height, formatClass, typeCode, static_cast<uint8_t*>(pixels), client,
                               skipBytes))
    return;
  // The whole extent the read writes, skips included, against bufSize.
  const int64_t rowBytes = client.rowStride < 0 ? -client.rowStride : client.rowStride;
  if (skipBytes + int64_t(height) * rowBytes > int64_t(bufSize)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Selection reads nothing; feedback reads as rendering does.
  if (ctx->renderMode != kRenderModeRender && ctx->renderMode != kRenderModeFeedback)
    return;
  if (path == PixelOp::PathError)
    return;
  if (readsThroughGpu(op, const_cast<RenderSurface*>(surface))) {
    // What the surface holds is settled first (a multisampled window's
    // samples resolved into it); the blit then reads it in the batch.
    if (slot >= 0)
      resolveFramebufferForRead(ctx, read->state, 1u << slot, true, false);
    if (intoBuffer) {
      op.runGpuPbo();
    } else {
      op.dstOperand->setMapping(pixels, false);
      op.runGpuUberShader();
    }
    return;
  }
  // Every other path reads on the CPU, the chosen one traced.
  if (!intoBuffer) {
    if (path == PixelOp::PathCpuMemcpy &&
        readByClippedPack(op, const_cast<RenderSurface*>(surface), slot, static_cast<uint8_t*>(pixels)))
      return;
    readPixelsCpu(ctx, client, x, y);
    return;
  }
  // The pack buffer is mapped by the destination operand at the offset
  // the application gave; a store that cannot be mapped has recorded
  // GL_OUT_OF_MEMORY.
  void* mapped = nullptr;
  if (!op.dstOperand->map(op, &mapped, PixelOpOperand::kMapWrite))
    return;
  uint8_t* start = static_cast<uint8_t*>(mapped);
  op.clamp = clampsColour(ctx, surface);
  if (path != PixelOp::PathSoftware || !convertFramebufferRead(op, start)) {
    client.data = start + skipBytes;
    readPixelsCpu(ctx, client, x, y);
  }
  op.dstOperand->unmap(op, false);
}

void APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           void* pixels) {
  if (GlContext* ctx = getLiveCurrentContext())
    readPixelsCore(ctx, x, y, width, height, format, type, std::numeric_limits<GLsizei>::max(), pixels);
}

void APIENTRY glReadnPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                            GLsizei bufSize, void* data) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  readPixelsCore(ctx, x, y, width, height, format, type, bufSize, data);
}

} // namespace qa
