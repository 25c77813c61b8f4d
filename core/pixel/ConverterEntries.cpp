#include "core/pixel/ConverterEntries.h"

#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/RouteTables.h"
#include "core/pixel/TransferStages.h"
#include "core/pixel/codecs/BlockImageKernels.h"

namespace qa::pixel {
namespace {

constexpr uint32_t kTransferMapColour = 1u << 0;
constexpr uint32_t kTransferMapStencil = 1u << 1;
constexpr uint32_t kTransferIndexShift = 1u << 2;
constexpr uint32_t kTransferColourScale = 1u << 3;
constexpr uint32_t kTransferDepthScale = 1u << 4;
constexpr uint32_t kTransferZoom = 1u << 10;

constexpr FormatId kIndexLayout = 5;
constexpr FormatId kRgbaFloatLayout = 79;
constexpr FormatId kDepthFloatLayout = 300;
constexpr FormatId kStencilWordLayout = 287;
constexpr FormatId kRgbaByteSurface = 322;
constexpr FormatId kRgbaFloatSurface = 328;
constexpr FormatId kIndex32Surface = 330;
constexpr FormatId kBlockFloatSurface = 343;
constexpr FormatId kDepth16Surface = 431;
constexpr FormatId kDepth24Surface = 432;
constexpr FormatId kDepth24Stencil8Surface = 433;
constexpr FormatId kDepthF32Surface = 434;
constexpr FormatId kDepthF32S8Surface = 435;
constexpr FormatId kStencilSurface = 436;
/// The bits of a stencil buffer.
constexpr uint32_t kStencilBufferMask = 0xFF;

struct Traits {
  uint32_t formatClass = FormatClassNone;
  uint32_t type = TypeNone;
  uint32_t bytes = 0;
};

Traits traitsOf(int32_t format) {
  const FormatInfo* info = lookupFormatInfo(uint32_t(format));
  return info ? Traits{info->formatClass, info->typeCode, info->bytesPerPixel} : Traits{};
}

bool isIntegerClass(uint32_t c) { return (c >= 11 && c <= 16) || c == 31 || c == 32; }

const PixelStoreState* activeStore(const GlContext* context) { return context->pixelTransfer.activePixelStore; }

bool swapsBytes(const GlContext* context) {
  const PixelStoreState* store = activeStore(context);
  return store && store->swapBytes;
}

/// The swap stage of \p type when the active record swaps bytes and the
/// type has one.
void appendSwapStage(GlContext* context, PixelConvChain& chain, uint32_t type, FormatId produced) {
  if (swapsBytes(context) && type < kComponentTypeCount && byteSwapKernels[type])
    appendStage(chain, byteSwapKernels[type], nullptr, produced);
}

PixelConvChain* startChain(GlContext* context) {
  PixelConvChain* chain = contextChain(context);
  if (chain)
    resetChain(*chain);
  return chain;
}

/// Only the block-compressed destinations: the encoder fed directly by an
/// 8-bit or float source without colour transfer, else through RGBA
/// bytes (or floats for the one- and two-channel formats).
void buildCompressedChain(GlContext* context, PixelConvChain& chain, const PixelConvImage& source,
                          const PixelConvImage& destination) {
  const Traits from = traitsOf(source.format);
  const uint32_t flags = context->pixelTransfer.transferFlags;
  const bool transfer = (flags & (kTransferMapColour | kTransferColourScale)) != 0;
  const bool eightBit = (from.type == TypeUnsignedByte && from.bytes > 2) || from.type == TypeUnsignedInt8888 ||
                        from.type == TypeUnsignedInt8888Rev;
  const bool floats =
      from.type == TypeFloat && (from.formatClass == FormatClassRgb || from.formatClass == FormatClassRgba);
  const FormatId target = FormatId(destination.format);
  if (!transfer && (eightBit || floats)) {
    appendSwapStage(context, chain, from.type, FormatId(source.format));
    if (eightBit)
      appendStage(chain, from.bytes == 3 ? compressPacked24ToBlocks : compressPacked32ToBlocks,
                  selectBlockEncoderLayout(context, from.formatClass, from.type), target);
    else
      appendStage(chain, from.bytes == 12 ? compressRgbFloatToBlocks : compressImageToBlocks, nullptr, target);
    return;
  }
  if (target >= 411 && target <= 414) {
    walkUnpackRoute(context, chain, FormatId(source.format), kBlockFloatSurface);
    appendStage(chain, compressImageToBlocks, nullptr, target);
    return;
  }
  walkUnpackRoute(context, chain, FormatId(source.format), kRgbaByteSurface);
  appendStage(chain, compressPacked32ToBlocks, &kExtractRgba, target);
}

/// The per-type stencil and index steps, by the client layout's
/// component type 0 (GL_BYTE) to 8 (GL_BITMAP).
constexpr uint32_t kStencilTypes = TypeBitmap + 1;
using StencilSteps = std::array<PixelConvKernel, kStencilTypes>;

/// An 8-bit stencil value as a client component.
constexpr StencilSteps stencilToClientTable = {index8ToS8,    copyTexelByte,       index8ToU16,
                                               index8ToU16,   u8ToIndex32,         u8ToIndex32,
                                               convertIndex8ToHalf, index8ToFloat, index8ToBitmap};
/// A 32-bit index as a client component.
constexpr StencilSteps indexToClientTable = {convertIndexToByte,      convertIndexToUnsignedByte,
                                             convertIndexToShort,     convertIndexToUnsignedShort,
                                             convertIndexToInt,       copyPixelRows,
                                             convertIndexToHalfFloat, convertIndexToFloat,
                                             index32ToBitmap};
/// A client component as a 32-bit index.
constexpr StencilSteps clientToIndexTable = {s8ToIndex32,   u8ToIndex32,          s16ToIndex32,
                                             u16ToIndex32,  copyPixelRows,        copyPixelRows,
                                             convertHalfToIndex32, floatToIndex32, bitmapToIndex32};
/// A client component as an 8-bit stencil value.
constexpr StencilSteps clientToStencilTable = {copyTexelByte,       copyTexelByte,
                                               index16ToIndex8,     index16ToIndex8,
                                               convertIndexToUnsignedByte, convertIndexToUnsignedByte,
                                               convertHalfToIndex8, floatToIndex8,
                                               bitmapToIndex8};

/// The stencil surface's own layout: the destination of an upload.
bool isStencilSurface(int32_t format) { return format >= int32_t(kFirstRouteColumn); }

} // namespace

bool stencilTransferApplies(const GlContext* context) {
  return (context->pixelTransfer.transferFlags & (kTransferMapStencil | kTransferIndexShift)) != 0;
}

void appendClientStencilStages(GlContext* context, PixelConvChain& chain, uint32_t type, FormatId produced) {
  if (type >= kStencilTypes)
    return;
  if (stencilTransferApplies(context)) {
    if (type != TypeUnsignedInt)
      appendStage(chain, clientToIndexTable[type], nullptr, kStencilWordLayout);
    appendPixelTransferStages(context, chain, TransferKindStencil);
    appendStage(chain, clientToStencilTable[TypeUnsignedInt], nullptr, produced);
  } else if (type != TypeUnsignedByte) {
    appendStage(chain, clientToStencilTable[type], nullptr, produced);
  }
}

void appendStencilClientStages(GlContext* context, PixelConvChain& chain, uint32_t type, FormatId produced) {
  if (type >= kStencilTypes)
    return;
  if (stencilTransferApplies(context)) {
    appendStage(chain, u8ToIndex32, nullptr, kStencilWordLayout);
    appendPixelTransferStages(context, chain, TransferKindStencil);
    appendStage(chain, indexToClientTable[type], nullptr, produced);
  } else {
    appendStage(chain, stencilToClientTable[type], nullptr, produced);
  }
}

const ChannelExtractLayout* selectBlockEncoderLayout(GlContext*, uint32_t formatClass, uint32_t type) {
  if (type == TypeUnsignedInt8888) {
    if (formatClass == FormatClassBgra)
      return &kExtractArgb;
    return formatClass == FormatClassAbgr ? &kExtractRgba : &kExtractAbgr;
  }
  if (type == TypeUnsignedByte || type == TypeUnsignedInt8888Rev) {
    if (formatClass == FormatClassRgb || formatClass == FormatClassRgba || formatClass == FormatClassRgbx)
      return &kExtractRgba;
    if (formatClass == FormatClassBgr || formatClass == FormatClassBgra || formatClass == FormatClassBgrx)
      return &kExtractBgra;
  }
  return &kExtractAbgr;
}

const KernelsByType& depthToClientTable(FormatId surface) {
  switch (surface) {
  case kDepth16Surface: return depth16ToClientKernels;
  case kDepthF32Surface: return depthF32ToClientKernels;
  case kDepthF32S8Surface: return depthF32S8ToClientKernels;
  default: return depth24ToClientKernels;
  }
}

const KernelsByType& clientToDepthTable(FormatId surface) {
  switch (surface) {
  case kDepth16Surface: return clientToDepth16Kernels;
  case kDepthF32Surface: return clientToDepthF32Kernels;
  case kDepthF32S8Surface: return clientToDepthF32S8Kernels;
  default: return clientToDepth24Kernels;
  }
}

void buildUnpackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  const Traits to = traitsOf(destination.format);
  if (to.formatClass == FormatClassStencilIndex) {
    buildStencilConversionChain(context, source, destination);
    return;
  }
  if (to.formatClass == FormatClassDepthComponent) {
    buildDepthUnpackChain(context, source, destination);
    return;
  }
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  if (to.type == TypeCompressedBlock)
    buildCompressedChain(context, *chain, source, destination);
  else
    walkUnpackRoute(context, *chain, FormatId(source.format), FormatId(destination.format));
  finishChain(*chain);
}

void buildDepthUnpackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  const Traits from = traitsOf(source.format);
  const FormatId target = FormatId(destination.format);
  const bool wordIdentity =
      from.type == TypeDepth24InWords && (target == kDepth24Surface || target == kDepth24Stencil8Surface);
  const bool stencilIdentity = from.type == TypeUnsignedByte && target == kStencilSurface;
  // A client 24/8 word holds its depth in the upper 24 bits, where the
  // steps from 24-bit depth read the lower: the word is rotated into the
  // depth-stencil surface's order first, then takes that order's step.
  const bool rotatesWord = from.type == TypeUnsignedInt248 && target != kDepth24Surface &&
                           target != kDepth24Stencil8Surface;
  const PixelConvKernel step =
      depthKernelOf(clientToDepthTable(target), rotatesWord ? uint32_t(TypeDepth24InWords) : from.type);
  // Client values in the other byte order are put in the host's first.
  appendSwapStage(context, *chain, from.type, FormatId(source.format));
  if (rotatesWord)
    appendStage(*chain, depthStencil24_8ToSurface, nullptr, kDepth24Stencil8Surface);
  if (wordIdentity || stencilIdentity) {
    appendStage(*chain, copyPixelRows, nullptr, target);
  } else if (target == kDepthF32S8Surface && step != copyFloatDepth && step != copyDepthF32S8) {
    // A depth step converts every 4-byte unit of the texel it writes: into
    // float depth first, then only the depth of each 8-byte texel, so its
    // stencil word stays.
    appendStage(*chain, step, nullptr, kDepthF32Surface);
    appendStage(*chain, copyFloatDepth, nullptr, target);
  } else {
    appendStage(*chain, step, nullptr, target);
  }
  finishChain(*chain);
}

void buildPackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, uint32_t flags,
                    uint8_t clamp) {
  const Traits from = traitsOf(source.format), to = traitsOf(destination.format);
  if (to.formatClass == FormatClassStencilIndex) {
    buildStencilConversionChain(context, source, destination);
    return;
  }
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  FormatId surface = FormatId(source.format);
  if (from.type == TypeCompressedBlock) {
    appendStage(*chain, decompressBlocksToFloat, nullptr, kBlockFloatSurface);
    surface = kBlockFloatSurface;
  }
  bool transfer = false;
  FormatId intermediate = kRgbaFloatLayout, column = kRgbaFloatSurface;
  uint32_t kind = 0;
  if (to.formatClass == FormatClassColorIndex) {
    transfer = (flags & (kTransferMapColour | kTransferIndexShift)) != 0;
    intermediate = kIndexLayout;
    column = kIndex32Surface;
    kind = 2;
  } else {
    transfer = (flags & (kTransferMapColour | kTransferColourScale)) != 0 && !isIntegerClass(from.formatClass);
  }
  const FormatId target = FormatId(destination.format);
  walkPackRoute(context, *chain, surface, transfer ? intermediate : target);
  if (transfer) {
    appendPixelTransferStages(context, *chain, kind);
    if (target == intermediate)
      appendStage(*chain, copyFloatsClamped, nullptr, intermediate);
    else
      walkPackRoute(context, *chain, column, target);
  }
  appendSwapStage(context, *chain, to.type, target);
  finishChain(*chain);
  // A one-stage conversion that keeps class and type only moves bytes.
  const bool sameBytes = from.type == to.type && from.formatClass == to.formatClass && clamp == 0 &&
                         destination.colourSpace != 1 && source.pixelStride == destination.pixelStride;
  if (chain->count == 1 && sameBytes) {
    const int64_t tight = int64_t(source.pixelStride) * source.width;
    chain->runner = tight == source.rowStride && tight == destination.rowStride ? copyWholeImage : copyPixelRows;
  }
}

void buildDepthPackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  const FormatId surface = FormatId(source.format);
  if (surface < kDepth16Surface || surface > kDepthF32S8Surface) {
    finishChain(*chain);
    return;
  }
  const KernelsByType& table = depthToClientTable(surface);
  const uint32_t t = traitsOf(destination.format).type;
  const FormatId target = FormatId(destination.format);
  PixelTransferState& transfer = context->pixelTransfer;
  if (!(transfer.transferFlags & kTransferDepthScale)) {
    appendStage(*chain, depthKernelOf(table, t), nullptr, target);
  } else {
    appendStage(*chain, depthKernelOf(table, TypeFloat), nullptr, kDepthFloatLayout);
    // Signed and float destinations keep only the unit range.
    const bool clamps = t == TypeByte || t == TypeShort || t == TypeInt || t == TypeHalfFloat || t == TypeFloat;
    for (uint32_t k = 0; k < 4; ++k) {
      chain->depthScaleBias[k] = transfer.depthScale;
      chain->depthScaleBias[4 + k] = transfer.depthBias;
    }
    appendStage(*chain, clamps ? scaleBiasClampFloats : scaleBiasFloats, chain->depthScaleBias, kDepthFloatLayout);
    if (t != TypeFloat)
      appendStage(*chain, depthKernelOf(depthF32ToClientKernels, t), nullptr, target);
  }
  if (swapsBytes(context)) {
    if (chain->kernels[chain->count - 1] == copyPixelRows)
      --chain->count;
    appendSwapStage(context, *chain, t, target);
  }
  finishChain(*chain);
}

void buildStencilPackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  const FormatId target = FormatId(destination.format);
  const uint32_t t = traitsOf(destination.format).type;
  if (swapsBytes(context)) {
    if (t < kComponentTypeCount && byteSwapKernels[t])
      appendStage(*chain, byteSwapKernels[t], nullptr, target);
  } else if (source.format == kDepth24Surface || source.format == kDepth24Stencil8Surface) {
    appendStage(*chain, depthStencilSurfaceTo24_8, nullptr, target);
  } else {
    appendStage(*chain, copyPixelRows, nullptr, target);
  }
  finishChain(*chain);
}

void buildStencilConversionChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  const FormatId target = FormatId(destination.format);
  // An upload converts by the type of the client indices it reads; a
  // read-back by the type it writes.
  if (isStencilSurface(destination.format)) {
    const uint32_t type = traitsOf(source.format).type;
    appendSwapStage(context, *chain, type, FormatId(source.format));
    appendClientStencilStages(context, *chain, type, target);
    if (chain->count == 0)
      appendStage(*chain, copyTexelByte, nullptr, target);
  } else {
    const uint32_t type = traitsOf(destination.format).type;
    appendStencilClientStages(context, *chain, type, target);
    appendSwapStage(context, *chain, type, target);
  }
  finishChain(*chain);
}

void buildStencilDrawChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  const bool zoom = (context->pixelTransfer.transferFlags & kTransferZoom) != 0;
  const uint32_t type = traitsOf(source.format).type;
  const FormatId target = FormatId(destination.format);
  appendSwapStage(context, *chain, type, FormatId(source.format));
  appendClientStencilStages(context, *chain, type, target);
  if (zoom)
    appendZoomGatherStage(context, *chain, target);
  const int32_t mark = chain->mark;
  if (stencilDrawWriteMask(context) != kStencilBufferMask)
    appendStage(*chain, writeStencilMasked, nullptr, target);
  if (chain->count == 0)
    appendStage(*chain, copyTexelByte, nullptr, target);
  finishChain(*chain);
  if (zoom && !chain->overflowed) {
    chain->mark = mark;
    chain->runner = convertImageRowMapped;
  }
}

void buildDrawDepthStencilChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  PixelConvChain* chain = startChain(context);
  if (!chain)
    return;
  const FormatId target = FormatId(destination.format);
  appendSwapStage(context, *chain, traitsOf(source.format).type, FormatId(source.format));
  const bool rotates = target == kDepth24Surface || target == kDepth24Stencil8Surface;
  appendStage(*chain, rotates ? depthStencil24_8ToSurface : copyPixelRows, nullptr, target);
  finishChain(*chain);
}

uint32_t buildDrawChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                        uint32_t toSpans) {
  PixelConvChain* chain = startChain(context);
  if (!chain || toSpans)
    return toSpans;
  const bool zoom = (context->pixelTransfer.transferFlags & kTransferZoom) != 0;
  walkUnpackRoute(context, *chain, FormatId(source.format), FormatId(destination.format));
  if (zoom)
    appendZoomGatherStage(context, *chain, FormatId(destination.format));
  const int32_t mark = chain->mark;
  finishChain(*chain);
  if (zoom && chain->count > 0 && !chain->overflowed) {
    chain->mark = mark;
    chain->runner = convertImageRowMapped;
  }
  return toSpans;
}

void runConverterChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void*,
                       uint8_t clamp) {
  if (PixelConvChain* chain = context->converterChain)
    runChain(context, *chain, source, destination, clamp);
}

namespace {

constexpr ConverterEntries kConverterEntries = {runConverterChain,   buildDrawChain,      buildPackChain,
                                                buildUnpackChain,    buildDepthPackChain, buildStencilPackChain};

} // namespace

} // namespace qa::pixel

namespace qa {

void installConverterEntries(GlContext* ctx) { ctx->converterEntries = &pixel::kConverterEntries; }

} // namespace qa
