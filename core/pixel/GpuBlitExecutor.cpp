#include "core/pixel/GpuBlitExecutor.h"

#include "core/context/GlContext.h"
#include "core/pixel/PixelResourceOperand.h"
#include "core/pixel/TemporarySurfaces.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/MipmapBlits.h"
#include "core/resources/PackedLayoutTable.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureLevelViews.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/BlitStateCallbacks.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qa {
namespace {

GpuBlitBridge gBlitBridge = nullptr;

/// Layouts the variants read rows through.
constexpr int32_t kRawFourBytes = 73;
constexpr int32_t kRawTwoBytes = 121;
constexpr int32_t kRawFallbackLayout = 436;
constexpr int32_t kSixteenByteUintLayout = 133;
constexpr int32_t kEightByteUintLayout = 163;
constexpr uint32_t kNoEquivalent = kNoFormatId;

/// The transfer shader's packings of normalised components into the bit
/// fields of one word: four fields, and three.
constexpr uint32_t kPackFourNormalisedFields = 42;
constexpr uint32_t kPackThreeNormalisedFields = 41;

/// Conversion types of the byte-swap views: four and two bytes reversed.
constexpr int32_t kSwapFourBytes = 7;
constexpr int32_t kSwapTwoBytes = 9;

/// Channel selects of a sampled surface: zero, one, or one of its four
/// channels.
constexpr uint32_t kSelectZero = 0, kSelectOne = 1, kSelectRed = 4, kSelectGreen = 5, kSelectBlue = 6,
                   kSelectAlpha = 7;
/// Stands for the source's alpha select: alpha, or one when the source
/// layout has none.
constexpr uint32_t kSelectSourceAlpha = 8;

/// The source channel selects (red, green, blue, alpha) of each channel
/// mode 1-9: a channel placement moves components between channels, the
/// byte-swap modes reverse the four bytes (7) or each pair (9) of a
/// four-byte view.
constexpr uint32_t kChannelModeSelects[10][4] = {
    {kSelectRed, kSelectGreen, kSelectBlue, kSelectSourceAlpha},
    {kSelectRed, kSelectZero, kSelectZero, kSelectOne},
    {kSelectZero, kSelectRed, kSelectZero, kSelectOne},
    {kSelectZero, kSelectZero, kSelectRed, kSelectOne},
    {kSelectZero, kSelectZero, kSelectZero, kSelectRed},
    {kSelectBlue, kSelectGreen, kSelectRed, kSelectOne},
    {kSelectBlue, kSelectGreen, kSelectRed, kSelectSourceAlpha},
    {kSelectSourceAlpha, kSelectBlue, kSelectGreen, kSelectRed},
    {kSelectSourceAlpha, kSelectRed, kSelectGreen, kSelectBlue},
    {kSelectGreen, kSelectRed, kSelectSourceAlpha, kSelectBlue},
};

const FormatInfo& blitInfo(int32_t id) {
  const FormatInfo* info = id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
  return info ? *info : *lookupFormatInfo(kRawFallbackLayout);
}

int16_t readHardwareFormat(int32_t id) { return int16_t(blitInfo(id).unpackView.surfaceFormatOverride); }
int16_t writeHardwareFormat(int32_t id) { return int16_t(blitInfo(id).packView.surfaceFormatOverride); }

/// The hardware format of a view's descriptor; none without one.
int16_t viewDescriptorFormat(const FormatView& view) {
  return view.descriptor ? int16_t(view.descriptor->surfaceFormat) : int16_t(kBlitFormatNone);
}

/// The unsigned-integer format of a texel of \p bytes bytes, which copies
/// signed-normalised bits unchanged.
int16_t unsignedFormatOfSize(uint32_t bytes) {
  switch (bytes * 8) {
  case 8: return kBlitFormatR8Uint;
  case 16: return kBlitFormatRg8Uint;
  case 32: return kBlitFormatRgba8Uint;
  case 64: return kBlitFormatRgba16Uint;
  case 128: return kBlitFormatRgba32Uint;
  default: return kBlitFormatNoRawSize;
  }
}

bool isBlitDestinationKind(int32_t kind) { return kind == PixelOp::KindReadPixels || kind == PixelOp::KindGetTexImage; }

void copyVector(uint32_t (&to)[4], const float (&from)[4]) { std::memcpy(to, from, sizeof to); }
void copyVector(uint32_t (&to)[4], const uint32_t (&from)[4]) { std::memcpy(to, from, sizeof to); }
void copyVector(uint32_t (&to)[4], const int32_t (&from)[4]) { std::memcpy(to, from, sizeof to); }
uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

/// Which pixel maps a transfer shader reads: one index map, the four
/// index-to-colour maps, the four colour maps, or none.
enum class LookupMaps { None, OneIndexMap, IndexToColour, ColourToColour };

LookupMaps lookupMapsOf(int32_t transferShader) {
  switch (transferShader) {
  case 71: case 72: case 84: case 85: return LookupMaps::OneIndexMap;
  case 73: case 74: case 80: case 81: case 82: case 83: return LookupMaps::IndexToColour;
  case 70: case 79: return LookupMaps::ColourToColour;
  default: return LookupMaps::None;
  }
}

constexpr uint32_t kMapIToI = 0, kMapSToS = 1, kMapIToR = 2, kMapRToR = 6;

/// The one-channel and four-channel 32-bit layouts the maps are held in.
constexpr int32_t kOneWordLayout = 5;
constexpr int32_t kFourWordLayout = 133;
/// A shader without maps still gets a surface of this many entries.
constexpr int32_t kNoMapEntries = 8;

/// The single index map of a transfer from \p srcFormat.
uint32_t singleIndexMap(int32_t srcFormat) {
  return blitInfo(srcFormat).formatClass == FormatClassColorIndex ? kMapIToI : kMapSToS;
}

int32_t largestMapSize(const PixelMap* maps, uint32_t first) {
  int32_t size = 0;
  for (uint32_t k = 0; k < 4; ++k)
    size = maps[first + k].size > size ? maps[first + k].size : size;
  return size;
}

/// Entry \p i of \p map; 0 past its size.
uint32_t mapEntry(const PixelMap& map, int32_t i) {
  return i < map.size && map.entries() ? map.entries()[i] : 0u;
}

/// The clamp range of the integer conversion shaders by the destination's
/// component type.
void clampRangeOf(const FormatInfo& destination, const PackedLayoutRecord& packed, uint32_t (&low)[4],
                  uint32_t (&high)[4]) {
  int32_t lo = 0;
  uint32_t hi = 0xFFFFFFFFu;
  switch (destination.typeCode) {
  case TypeByte: lo = -128, hi = 127; break;
  case TypeUnsignedByte: hi = 255; break;
  case TypeShort: lo = -32768, hi = 32767; break;
  case TypeUnsignedShort: hi = 65535; break;
  case TypeInt: lo = INT32_MIN, hi = 2147483647u; break;
  default:
    if ((destination.typeCode >= TypeUnsignedByte332 && destination.typeCode <= TypeUnsignedInt8888Rev) ||
        destination.typeCode == TypeUnsignedInt2101010Rev) {
      for (int k = 0; k < 4; ++k) {
        low[k] = 0;
        high[k] = uint32_t(int32_t(packed.maximum[k]));
      }
      return;
    }
  }
  for (int k = 0; k < 4; ++k) {
    low[k] = uint32_t(lo);
    high[k] = hi;
  }
}

} // namespace

void setGpuBlitBridge(GpuBlitBridge bridge) { gBlitBridge = bridge; }

GpuBlitExecutor::GpuBlitExecutor(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination, int32_t passKind)
    : PixelOpExecutor(op, 0), passKind(passKind), conversionClass(op.conversionClass),
      srcReadFormat(op.srcReadFormat), srcReadShader(op.srcReadShader), transferShader(op.transferShader),
      conversionShader(op.conversionShader), dstWriteShader(op.dstWriteShader), dstWriteFormat(op.dstWriteFormat) {
  this->source = &source;
  this->destination = &destination;
  code = passKind;
  srcSurfaceFormat = readHardwareFormat(sourceFormat());
  dstSurfaceFormat = writeHardwareFormat(destinationFormat());
  srcPackedLayout = int32_t(blitInfo(sourceFormat()).packedLayout);
  dstPackedLayout = int32_t(blitInfo(destinationFormat()).packedLayout);
}

GpuBlitExecutor::~GpuBlitExecutor() {
  releaseLookupMaps();
  if (variant != Variant::ByteSwap)
    return;
  op.srcFormat = savedSrcFormat;
  op.dstFormat = savedDstFormat;
}

int32_t GpuBlitExecutor::sourceFormat() const {
  return source->getFormatId() >= 0 ? source->getFormatId() : op.srcFormat;
}

int32_t GpuBlitExecutor::destinationFormat() const {
  return destination->getFormatId() >= 0 ? destination->getFormatId() : op.dstFormat;
}

void GpuBlitExecutor::initForTransfer() {
  variant = Variant::Transfer;
  const bool transferOnGpu = op.needsTransfer && op.gpuCanTransfer;
  const bool uncoveredConversion = op.needsFormatConversion && !op.formatConversionCovered;
  if (transferOnGpu || uncoveredConversion || op.conversionClass == PixelOp::ConversionShader) {
    useTransferShader = true;
    conversionClass = PixelOp::ConversionShader;
    conversionType = 0;
  } else {
    useTransferShader = false;
    conversionClass = op.conversionClass;
    const FormatInfo& from = blitInfo(sourceFormat());
    const FormatInfo& to = blitInfo(destinationFormat());
    conversionType = int32_t(from.unpackView.conversion ? from.unpackView.conversion : to.packView.conversion);
    formatConversionCovered = op.formatConversionCovered;
    const bool sameBytes = from.equivalentId != kNoEquivalent && from.equivalentId == to.equivalentId;
    if (conversionType == 0 && !op.needsFormatConversion && sameBytes) {
      // A raw copy: both views in one format, signed-normalised bits
      // through the unsigned-integer format of their size.
      int16_t raw = int16_t(to.packView.surfaceFormatOverride);
      if (raw == kBlitFormatNone) {
        const PixelFormatDescriptor* view = to.packView.descriptor;
        raw = view && view->componentType == GL_SIGNED_NORMALIZED ? unsignedFormatOfSize(to.bytesPerPixel)
                                                                  : viewDescriptorFormat(to.packView);
      }
      srcSurfaceFormat = dstSurfaceFormat = raw;
    }
  }
  usesLookupMap = op.usesLookupMap;
  lookupMapFormat = op.lookupMapFormat;
  if (op.isDepthStencil) {
    depthStencilPending = true;
  } else if (canPackTexels()) {
    packTexels = true;
    packFactor = int32_t(16 / blitInfo(sourceFormat()).bytesPerPixel);
    packedSurfaceFormat = viewDescriptorFormat(blitInfo(kSixteenByteUintLayout).packView);
  }
}

bool GpuBlitExecutor::canPackTexels() const {
  const FormatInfo& from = blitInfo(sourceFormat());
  const FormatInfo& to = blitInfo(destinationFormat());
  if (from.equivalentId == kNoEquivalent || from.equivalentId != to.equivalentId || to.bytesPerPixel == 16)
    return false;
  if (conversionClass != 0 || conversionType != 0 || op.needsFormatConversion)
    return false;
  if (from.formatClass != to.formatClass || from.typeCode != to.typeCode || op.x != 0)
    return false;
  if (op.usesBufferObject && op.clientOffset != 0)
    return false;
  const int64_t rowBytes = int64_t(op.width) * from.bytesPerPixel;
  return rowBytes % 16 == 0 && rowBytes != 16;
}

void GpuBlitExecutor::initWithFormat(bool blockExtent, const PixelFormatDescriptor* compressed) {
  variant = Variant::BlockCopy;
  rawBlockCopy = true;
  useBlockExtent = blockExtent;
  blockFormat = compressed;
  conversionClass = PixelOp::ConversionNone;
  formatConversionCovered = false;
  useTransferShader = false;
  const int32_t blockTexel =
      blitInfo(sourceFormat()).bytesPerPixel == 8 ? kEightByteUintLayout : kSixteenByteUintLayout;
  source->setFormatId(blockTexel);
  destination->setFormatId(blockTexel);
  srcSurfaceFormat = dstSurfaceFormat = viewDescriptorFormat(blitInfo(blockTexel).unpackView);
}

void GpuBlitExecutor::initByteSwap() {
  variant = Variant::ByteSwap;
  savedSrcFormat = int16_t(sourceFormat());
  savedDstFormat = int16_t(destinationFormat());
  conversionClass = PixelOp::ConversionNone;
  const int32_t layout = op.kind == PixelOp::KindDrawPixels || op.kind == PixelOp::KindTexImage ? sourceFormat()
                         : isBlitDestinationKind(op.kind)                                     ? destinationFormat()
                                                                                              : kRawFallbackLayout;
  const FormatInfo& f = blitInfo(layout);
  int32_t raw = kRawFourBytes;
  if (f.swapSize == 4) {
    srcSurfaceFormat = dstSurfaceFormat = kBlitFormatRgba8Unorm;
    conversionType = kSwapFourBytes;
  } else if (op.width % 2 == 0) {
    srcSurfaceFormat = dstSurfaceFormat = kBlitFormatRgba8Unorm;
    conversionType = kSwapTwoBytes;
  } else {
    srcSurfaceFormat = dstSurfaceFormat = kBlitFormatRg8Unorm;
    conversionType = kSwapTwoBytes;
    raw = kRawTwoBytes;
  }
  widen = true;
  if (f.unpackView.widthScale == 3 || f.packView.widthScale == 3)
    op.srcFormat = op.dstFormat = raw;
  passWidth = int32_t(int64_t(op.width) * f.bytesPerPixel / blitInfo(raw).bytesPerPixel);
}

void GpuBlitExecutor::initRawStage() {
  variant = Variant::RawStage;
  conversionClass = PixelOp::ConversionNone;
  widen = true;
  int32_t layout = kRawFallbackLayout;
  int32_t factor = 1;
  if (op.kind == PixelOp::KindDrawPixels || op.kind == PixelOp::KindTexImage) {
    layout = sourceFormat();
    factor = 3;
  } else if (isBlitDestinationKind(op.kind)) {
    layout = destinationFormat();
  }
  const FormatInfo& g = blitInfo(layout);
  if (g.unpackView.widthScale == 3 || g.packView.widthScale == 3) {
    srcSurfaceFormat = dstSurfaceFormat = viewDescriptorFormat(g.packView);
  } else {
    factor = int32_t(g.bytesPerPixel);
    srcSurfaceFormat = dstSurfaceFormat = kBlitFormatR8Uint;
  }
  widenFactor = factor;
  passWidth = op.width * factor;
}

uint32_t GpuBlitExecutor::chooseBlitShader() {
  const TextureObject* texture = op.kind == PixelOp::KindGetTexImage ? op.texture : nullptr;
  if (texture) {
    if (texture->targetIndex == TextureTarget1D || texture->targetIndex == TextureTarget1DArray)
      op.sourceIsOneDimensional = true;
    if (texture->targetIndex == TextureTarget3D && !texture->storage)
      op.sourceIsVolume = true;
  }
  const bool oneD = op.sourceIsOneDimensional;
  switch (conversionClass) {
  case PixelOp::ConversionShader: return kBlitShaderPixelTransfer;
  case PixelOp::ConversionSingleShorts: return oneD ? kBlitShaderSingleShorts1D : kBlitShaderSingleShorts;
  case PixelOp::ConversionSingleBytes: return oneD ? kBlitShaderSingleBytes1D : kBlitShaderSingleBytes;
  default:
    if (formatConversionCovered)
      return oneD ? kBlitShaderCovered1D : kBlitShaderCovered;
    return oneD ? kBlitShaderCopy1D : op.sourceIsVolume ? kBlitShaderCopyVolume : kBlitShaderCopy;
  }
}

void GpuBlitExecutor::fillTransferConstants(PixelTransferParams& constants) const {
  const int32_t selectors[kPixelTransferSlotCount] = {srcReadFormat,    srcReadShader,  transferShader,
                                                      conversionShader, dstWriteShader, dstWriteFormat};
  for (uint32_t i = 0; i < kPixelTransferSlotCount; ++i)
    constants.subroutine[i] = uint32_t(selectors[i]);
  const PackedLayoutRecord& from = packedLayoutRecord(uint32_t(srcPackedLayout));
  const PackedLayoutRecord& to = packedLayoutRecord(uint32_t(dstPackedLayout));
  // A word of bit fields without an alpha field packs three components:
  // the four-component packing would round alpha into the low bit of
  // the word.
  const bool threeFields = to.mask[0] != 0 && to.mask[3] == 0;
  if (uint32_t(dstWriteFormat) == kPackFourNormalisedFields && threeFields)
    constants.subroutine[kPixelTransferPack] = kPackThreeNormalisedFields;
  copyVector(constants.divisor, from.maximum);
  copyVector(constants.sourceMask, from.mask);
  copyVector(constants.sourceShift, from.shift);
  copyVector(constants.packMultiplier, to.maximum);
  copyVector(constants.packMask, to.mask);
  copyVector(constants.packShift, to.shift);

  const PixelTransferState& transfer = op.context->pixelTransfer;
  if (transfer.transferFlags & kPixelTransferColorScaleBias) {
    copyVector(constants.scale, transfer.scale);
    copyVector(constants.bias, transfer.bias);
  } else if (transfer.transferFlags & kPixelTransferDepthScaleBias) {
    const float scale[4] = {transfer.depthScale, 1.0f, 1.0f, 1.0f};
    const float bias[4] = {transfer.depthBias, 0.0f, 0.0f, 0.0f};
    copyVector(constants.scale, scale);
    copyVector(constants.bias, bias);
  }
  if (transfer.transferFlags & kPixelTransferIndexShiftOffset) {
    constants.indexShift[0] = uint32_t(transfer.indexShift < 0 ? -transfer.indexShift : transfer.indexShift);
    constants.indexOffset[0] = uint32_t(transfer.indexOffset);
  }
  const PixelMap* maps = op.context->pixelMaps.maps;
  switch (lookupMapsOf(transferShader)) {
  case LookupMaps::OneIndexMap:
    constants.mapSize[0] = uint32_t(maps[singleIndexMap(op.srcFormat)].size - 1);
    break;
  case LookupMaps::IndexToColour:
    for (uint32_t k = 0; k < 4; ++k)
      constants.mapSize[k] = uint32_t(maps[kMapIToR + k].size - 1);
    break;
  case LookupMaps::ColourToColour:
    for (uint32_t k = 0; k < 4; ++k)
      constants.mapSize[k] = floatBits(float(maps[kMapRToR + k].size - 1));
    break;
  case LookupMaps::None: break;
  }
  if (conversionShader == 68) {
    constants.stencilMask[0] = stencilMaximum;
    return;
  }
  if (conversionShader >= 96 && conversionShader <= 99)
    clampRangeOf(blitInfo(op.dstFormat), to, constants.clampMin, constants.clampMax);
}

bool GpuBlitExecutor::uploadLookupMaps() {
  releaseLookupMaps();
  const PixelMap* maps = op.context->pixelMaps.maps;
  const LookupMaps which = lookupMapsOf(transferShader);
  const uint32_t first = which == LookupMaps::IndexToColour ? kMapIToR : kMapRToR;
  int32_t entries = kNoMapEntries;
  if (which == LookupMaps::OneIndexMap)
    entries = maps[singleIndexMap(op.srcFormat)].size;
  else if (which != LookupMaps::None)
    entries = largestMapSize(maps, first);
  const bool fourMaps = which == LookupMaps::IndexToColour || which == LookupMaps::ColourToColour;
  const PixelFormatDescriptor* layout = blitInfo(fourMaps ? kFourWordLayout : kOneWordLayout).unpackView.descriptor;
  lookupMapSurface = createTempSurface(nullptr, op.context, uint32_t(4 * entries), 1, layout);
  if (!lookupMapSurface)
    return false;
  PixelResourceOperand surface(op, layout, lookupMapSurface);
  if (!surface.map(op, nullptr, PixelOpOperand::kMapWrite)) {
    releaseLookupMaps();
    return false;
  }
  auto* words = static_cast<uint32_t*>(surface.getMappedPointer());
  if (which == LookupMaps::OneIndexMap) {
    const PixelMap& map = maps[singleIndexMap(op.srcFormat)];
    for (int32_t i = 0; i < entries; ++i)
      words[i] = mapEntry(map, i);
  } else if (fourMaps) {
    for (int32_t i = 0; i < entries; ++i)
      for (uint32_t k = 0; k < 4; ++k)
        words[4 * i + int32_t(k)] = mapEntry(maps[first + k], i);
  }
  surface.unmap(op, false);
  return true;
}

void GpuBlitExecutor::releaseLookupMaps() {
  destroyTempSurface(nullptr, op.context, lookupMapSurface);
  lookupMapSurface = nullptr;
}

bool GpuBlitExecutor::packingFits(const SurfaceState& from, const SurfaceState& to) const {
  const uint32_t width = from.get(SurfaceField::WidthMinusOne) + 1;
  if (width != to.get(SurfaceField::WidthMinusOne) + 1 || width % uint32_t(packFactor) != 0)
    return false;
  for (const SurfaceState* state : {&from, &to})
    if (state->get(SurfaceField::DepthMinusOne) != 0 || state->get(SurfaceField::MinArrayElement) != 0 ||
        state->hasAuxMode())
      return false;
  if (from.get(SurfaceField::MinLod) != 0 || from.get(SurfaceField::XOffsetDiv4) != 0)
    return false;
  if (to.get(SurfaceField::MipCountOrLod) != 0 || to.get(SurfaceField::YOffsetDiv4) != 0)
    return false;
  return !op.sourceIsVolume && op.imageIndex == 0;
}

void GpuBlitExecutor::fillRectangle(BlitTransform& vertices, const SurfaceState& from, uint32_t shaderId) const {
  // The rectangle's corners: right bottom, left bottom, left top. A read
  // takes the operation's place in its source and writes from the origin
  // of its destination; a draw or upload the other way round. The place
  // is the operation's own operands': a temporary between two passes
  // holds the rectangle from its origin.
  const bool readsRegion = op.kind == PixelOp::KindReadPixels || op.kind == PixelOp::KindGetTexImage ||
                           op.kind == PixelOp::KindCopyPixels;
  const bool placedSource = readsRegion && source == op.srcOperand.get();
  const bool placedDestination = !readsRegion && destination == op.dstOperand.get();
  const float width = float(op.width), height = float(op.height);
  const float srcX = placedSource ? float(op.x) : 0.0f, srcY = placedSource ? float(op.y) : 0.0f;
  const float dstX = placedDestination ? float(op.x) : 0.0f, dstY = placedDestination ? float(op.y) : 0.0f;
  // A destination layout written as three single-channel texels per
  // pixel is drawn three times as wide; the pass's shader writes one
  // component into each. Widened and packed passes have their own widths.
  const uint32_t widthScale =
      widen || packTexels ? 1u : blitInfo(destinationFormat()).packView.widthScale;
  const float destinationScale = widthScale == 3 ? 3.0f : 1.0f;
  // The copy shaders sample in normalised coordinates, the fetching ones
  // in texels; a widened pass samples its widened texels, \p from's width
  // being the pass's. Normalised coordinates span the level the view
  // samples first: a framebuffer attachment at an upper level is read
  // across its own size, not its texture's base size.
  const bool normalised = shaderId != kBlitShaderPixelTransfer;
  const uint32_t firstLevel = from.get(SurfaceField::MinLod);
  const float levelWidth = float(std::max(1u, (from.get(SurfaceField::WidthMinusOne) + 1) >> firstLevel));
  const float levelHeight = float(std::max(1u, (from.get(SurfaceField::HeightMinusOne) + 1) >> firstLevel));
  const float sx = normalised ? 1.0f / levelWidth : 1.0f;
  const float sy = normalised ? 1.0f / levelHeight : 1.0f;
  // The operation's own source is read at the layer of its current
  // image; a temporary holds that one image alone (a fetch past its one
  // layer reads zeros).
  const float z = source == op.srcOperand.get() ? float(op.imageIndex) : 0.0f;
  // The window-system image is stored bottom-up: GL row y is row
  // height - 1 - y of the surface, so its rows are read upwards.
  const bool bottomUp = readsRegion && source->isFramebufferSurface() && op.context && op.context->readFramebuffer &&
                        op.context->readFramebuffer->name == 0;
  const float surfaceHeight = levelHeight;
  const float corners[3][2] = {{width, height}, {0.0f, height}, {0.0f, 0.0f}};
  for (int v = 0; v < 3; ++v) {
    BlitVertex& vertex = vertices.vertices[v];
    vertex.posX = (dstX + corners[v][0]) * destinationScale;
    vertex.posY = dstY + corners[v][1];
    vertex.srcX = (srcX + corners[v][0]) * sx;
    vertex.srcY = (bottomUp ? surfaceHeight - (srcY + corners[v][1]) : srcY + corners[v][1]) * sy;
    vertex.srcZ = z;
    // The fetching transfer shader reads its fourth coordinate as the
    // level it fetches from: level 0 of the one-level view of the source.
    vertex.srcW = shaderId == kBlitShaderPixelTransfer ? 0.0f : 1.0f;
  }
}

void GpuBlitExecutor::run() {
  if (depthStencilPending) {
    depthStencilPending = false;
    if (op.clientFormat == FormatClassDepthStencil) {
      // Two complete blits: the stencil half builds on what the depth
      // half left, and the operation ends on its first target.
      setUpDepthTransfer();
      blitOnce();
      if (op.hasStencil) {
        setUpStencilTransfer();
        blitOnce();
        op.leaveSecondTarget();
      }
      return;
    }
    if (op.clientFormat == FormatClassDepthComponent)
      setUpDepthTransfer();
    else if (op.clientFormat == FormatClassStencilIndex)
      setUpStencilTransfer();
  }
  blitOnce();
}

void GpuBlitExecutor::blitOnce() {
  // The sampled plane a set-up switched comes back however the blit ends.
  struct SampleModeHold {
    GpuBlitExecutor& executor;
    ~SampleModeHold() {
      if (!executor.restoreSampleMode)
        return;
      executor.switchSampledPlane(executor.savedSampleMode);
      executor.restoreSampleMode = false;
    }
  } sampleMode{*this};
  PixelTransferParams constants{};
  if (useTransferShader) {
    // A transfer whose maps cannot be had is not blitted at all: the
    // shader would read a surface that holds no maps.
    if (usesLookupMap && !uploadLookupMaps())
      return;
    fillTransferConstants(constants);
    conversionClass = PixelOp::ConversionShader;
  }
  const uint32_t shaderId = chooseBlitShader();
  BlitTransform vertices{};
  for (BlitVertex& vertex : vertices.vertices)
    vertex = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  if (rawBlockCopy)
    blockRegionTransform(op, vertices, shaderId);
  SurfaceState from{}, to{}, maps{};
  PixelOpOperand::BlitResources fromResources, toResources, mapResources;
  if (!source->describeForBlit(op, false, from, fromResources) || !describeDestination(to, toResources)) {
    releaseLookupMaps();
    return;
  }
  const bool withMaps = lookupMapSurface && buildResourceSurfaceState(lookupMapSurface, lookupMapFormat, maps);
  if (withMaps) {
    maps.set(SurfaceField::TileMode, 0);
    mapResources.buffer = lookupMapSurface->kernelBuffer;
  }
  if (rawBlockCopy && useBlockExtent && blockFormat && op.texture && op.texture->storage) {
    const TextureImage* base = textureImage(op.texture, op.face, 0);
    if (base && blockFormat->blockWidth && blockFormat->blockHeight) {
      from.set(SurfaceField::WidthMinusOne,
               uint32_t((base->width + blockFormat->blockWidth - 1) / blockFormat->blockWidth - 1));
      from.set(SurfaceField::HeightMinusOne,
               uint32_t((base->height + blockFormat->blockHeight - 1) / blockFormat->blockHeight - 1));
    }
  }
  const int32_t savedWidth = op.width;
  if (packTexels && packingFits(from, to)) {
    op.width /= packFactor;
    const uint32_t packedWidth = (from.get(SurfaceField::WidthMinusOne) + 1) / uint32_t(packFactor);
    for (SurfaceState* state : {&from, &to}) {
      state->set(SurfaceField::WidthMinusOne, packedWidth - 1);
      state->setFormat(uint32_t(packedSurfaceFormat));
    }
  } else {
    packTexels = false;
    if (widen) {
      op.width = passWidth;
      from.set(SurfaceField::WidthMinusOne, uint32_t(passWidth - 1));
      to.set(SurfaceField::WidthMinusOne, uint32_t(passWidth - 1));
      from.setFormat(uint32_t(srcSurfaceFormat));
      to.setFormat(uint32_t(dstSurfaceFormat));
    }
  }
  if (!rawBlockCopy)
    fillRectangle(vertices, from, shaderId);
  const GpuBlitCall call{*this,
                         vertices,
                         from,
                         fromResources,
                         to,
                         toResources,
                         useTransferShader ? &constants : nullptr,
                         withMaps ? &maps : nullptr,
                         mapResources.buffer,
                         shaderId};
  (gBlitBridge ? gBlitBridge : executeBlit)(op.context, call);
  op.width = savedWidth;
  releaseLookupMaps();
  source->prepareForGpuAccess(op, false);
  destination->prepareForGpuAccess(op, true);
}

bool GpuBlitExecutor::describeDestination(SurfaceState& state, PixelOpOperand::BlitResources& resources) {
  // Blocks copied into the operation's compressed level land in a view
  // of the level in blocks: the level's own description counts texels.
  const bool intoOwnLevel = variant == Variant::BlockCopy && blockFormat && destination == op.dstOperand.get() &&
                            op.texture && op.dstCompressed;
  return intoOwnLevel ? describeLevelInBlocks(op, uint32_t(dstSurfaceFormat), state, resources)
                      : destination->describeForBlit(op, true, state, resources);
}

bool describeLevelInBlocks(const PixelOp& op, uint32_t hwFormat, SurfaceState& state,
                           PixelOpOperand::BlitResources& resources) {
  if (!op.texture || op.level < 0)
    return false;
  TextureObject& texture = *op.texture;
  const uint32_t level = uint32_t(op.level);
  const TextureImage* image = textureImage(&texture, op.face, level);
  UntrackedStorage storage;
  if (!image || !untrackedStorageOf(texture, storage) || !levelInGpuMemory(texture, op.face, level))
    return false;
  // A cube face is an image of its own; other layered levels keep one
  // entry a layer.
  const uint32_t layer = texture.targetIndex == TextureTargetCubeMap ? 0u : uint32_t(op.z + op.imageIndex);
  if (layer >= image->subresourceLayout.entryCount)
    return false;
  const ImageOffsetEntry entry = offsetEntry(image->subresourceLayout, layer);
  const BlockImagePlace place{entry.renderOffset, entry.renderX, entry.renderY, uint32_t(image->widthBlocks),
                              uint32_t(image->heightBlocks)};
  if (!buildBlockTexelImageState(*storage.info, place, hwFormat, state))
    return false;
  resources.buffer = storage.buffer;
  resources.auxBuffer = nullptr;
  return true;
}

namespace {

int32_t operandFormat(const PixelOpOperand& operand, int32_t fallback) {
  return operand.getFormatId() >= 0 ? operand.getFormatId() : fallback;
}

} // namespace

PixelPassTemporary::PixelPassTemporary(PixelOp& op, int32_t width, int32_t height, const PixelFormatDescriptor* record,
                                       int32_t layout)
    : op_(op), resource_(record && width > 0 && height > 0
                             ? createTempSurface(nullptr, op.context, uint32_t(width), uint32_t(height), record)
                             : nullptr),
      operand_(op, record, resource_) {
  operand_.setFormatId(layout);
}

PixelPassTemporary::~PixelPassTemporary() {
  if (operand_.getMappedPointer())
    operand_.unmap(op_, false);
  destroyTempSurface(nullptr, op_.context, resource_);
}

void blitWithGpuByteSwap(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination) {
  const int32_t sourceLayout = operandFormat(source, op.srcFormat);
  const int32_t layout = op.kind == PixelOp::KindDrawPixels || op.kind == PixelOp::KindTexImage ? sourceLayout
                         : isBlitDestinationKind(op.kind) ? operandFormat(destination, op.dstFormat)
                                                          : kRawFallbackLayout;
  const bool fourBytes = blitInfo(layout).swapSize == 4 || op.width % 2 == 0;
  const int32_t raw = fourBytes ? kRawFourBytes : kRawTwoBytes;
  PixelPassTemporary swapped(op, op.width, op.height, blitInfo(raw).packView.descriptor, sourceLayout);
  if (!swapped.made())
    return;
  int16_t savedSrc, savedDst;
  {
    GpuBlitExecutor swap(op, source, swapped.operand(), 1);
    swap.initByteSwap();
    swap.run();
    savedSrc = swap.savedSrcFormat;
    savedDst = swap.savedDstFormat;
  }
  PixelResourceOperand reread(op, blitInfo(sourceLayout).unpackView.descriptor, swapped.operand().resource());
  reread.setFormatId(sourceLayout);
  GpuBlitExecutor transfer(op, reread, destination, 3);
  transfer.initForTransfer();
  transfer.run();
  op.srcFormat = savedSrc;
  op.dstFormat = savedDst;
}

void blitWithRawSourceStage(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination) {
  const FormatInfo& from = blitInfo(operandFormat(source, op.srcFormat));
  PixelPassTemporary staged(op, op.width * int32_t(from.unpackView.widthScale), op.height, from.unpackView.descriptor,
                            operandFormat(source, op.srcFormat));
  if (!staged.made())
    return;
  {
    GpuBlitExecutor raw(op, source, staged.operand(), 1);
    raw.initRawStage();
    raw.run();
  }
  GpuBlitExecutor transfer(op, staged.operand(), destination, 3);
  transfer.initForTransfer();
  transfer.run();
}

void blitWithRawDestinationStage(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination) {
  const FormatInfo& to = blitInfo(operandFormat(destination, op.dstFormat));
  PixelPassTemporary staged(op, op.width * int32_t(to.packView.widthScale), op.height, to.packView.descriptor,
                            operandFormat(destination, op.dstFormat));
  if (!staged.made())
    return;
  {
    GpuBlitExecutor transfer(op, source, staged.operand(), 3);
    transfer.initForTransfer();
    transfer.run();
  }
  GpuBlitExecutor raw(op, staged.operand(), destination, 1);
  raw.initRawStage();
  raw.run();
}

namespace {

/// The bridge's part of a channel mode: the source read through the
/// mode's selects, the destination written channel for channel.
void applyChannelMode(const GpuBlitExecutor& executor, SurfaceState& from, SurfaceState& to) {
  const int32_t mode = executor.conversionType;
  if (executor.useTransferShader || mode <= 0 || mode > 9)
    return;
  const PixelOp& op = executor.op;
  const int32_t sourceLayout = op.srcOperand ? operandFormat(*op.srcOperand, op.srcFormat) : op.srcFormat;
  const PixelFormatDescriptor* view = blitInfo(sourceLayout).unpackView.descriptor;
  // A byte swap moves every byte of its four-byte view, alpha's too.
  const bool swap = executor.variant == GpuBlitExecutor::Variant::ByteSwap;
  const uint32_t alpha = !swap && view && view->alphaBits == 0 ? kSelectOne : kSelectAlpha;
  const SurfaceField fields[4] = {SurfaceField::RedSelect, SurfaceField::GreenSelect, SurfaceField::BlueSelect,
                                  SurfaceField::AlphaSelect};
  for (int c = 0; c < 4; ++c) {
    const uint32_t select = kChannelModeSelects[mode][c];
    from.set(fields[c], select == kSelectSourceAlpha ? alpha : select);
    to.set(fields[c], kSelectRed + uint32_t(c));
  }
}

/// A read buffer on planar 4:2:0 memory (a plane of 8-bit luma, then the
/// chroma plane) is sampled through the planar format: the row offset of
/// its chroma plane in the source state, the copy's channels turned, and
/// the copy shader that converts the planes.
constexpr uint32_t kPlanarReadResourceFormat = 365;
constexpr uint32_t kPlanarReadSurfaceFormat = 0x1A5;
constexpr uint32_t kPlanarChromaRowsMask = 0x3FFF;
constexpr uint32_t kPlanarReadCopyShader = 6;
constexpr int32_t kLastReadBufferSlot = 14;

/// The layout of the read buffer a read or copy of pixels samples, when
/// that buffer lies on planar memory; null otherwise. Only a blit whose
/// source is the framebuffer's surface reads the read buffer: other
/// blits are not turned whatever the read framebuffer holds.
const HvqResourceInfo* planarReadBuffer(const GpuBlitExecutor& executor) {
  const PixelOp& op = executor.op;
  if ((op.kind != PixelOp::KindReadPixels && op.kind != PixelOp::KindCopyPixels) ||
      !executor.source->isFramebufferSurface() || !op.context || !op.context->readFramebuffer)
    return nullptr;
  const FramebufferState& state = op.context->readFramebuffer->state;
  if (state.readSlot < 0 || state.readSlot > kLastReadBufferSlot)
    return nullptr;
  const RenderSurface* surface = state.slots[state.readSlot];
  const GpuResource* resource = surface && surface->storage ? surface->storage->getDeviceResource() : nullptr;
  const HvqResourceInfo* info =
      resource && resource->kernelBuffer ? resource->kernelBuffer->resourceInfo : nullptr;
  return info && uint32_t(getResourceFormat(*info)) == kPlanarReadResourceFormat ? info : nullptr;
}

/// The planar view of the read buffer on the source state; the shader the
/// blit then takes.
uint32_t viewPlanarReadBuffer(const HvqResourceInfo& info, SurfaceState& from, uint32_t shaderId) {
  from.setFormat(kPlanarReadSurfaceFormat);
  from.dwords[6] = (from.dwords[6] & ~kPlanarChromaRowsMask) |
                   (uint32_t(getPlaneOffsetEntry(info, 2)) & kPlanarChromaRowsMask);
  const uint32_t red = from.get(SurfaceField::RedSelect), green = from.get(SurfaceField::GreenSelect),
                 blue = from.get(SurfaceField::BlueSelect);
  from.set(SurfaceField::RedSelect, green);
  from.set(SurfaceField::GreenSelect, blue);
  from.set(SurfaceField::BlueSelect, red);
  return shaderId == kBlitShaderCopy ? kPlanarReadCopyShader : shaderId;
}

} // namespace

void blockRegionTransform(const PixelOp& op, BlitTransform& vertices, uint32_t shaderId) {
  BlitVertex& v0 = vertices.vertices[0];
  BlitVertex& v1 = vertices.vertices[1];
  BlitVertex& v2 = vertices.vertices[2];
  const float x = float(op.x), y = float(op.y), w = float(op.width), h = float(op.height);
  v2.posX = x;
  v2.posY = y;
  v2.srcX = 0.0f;
  v2.srcY = 0.0f;
  v1.posX = x;
  v1.posY = y + h;
  v1.srcX = 0.0f;
  v0.posX = x + w;
  v0.posY = y + h;
  const bool texels = shaderId == kBlitShaderPixelTransfer;
  const float bottom = op.sourceIsOneDimensional ? 0.0f : texels ? h : 1.0f;
  v0.srcX = texels ? w : 1.0f;
  v1.srcY = v0.srcY = bottom;
  for (BlitVertex& vertex : vertices.vertices) {
    vertex.srcZ = 0.0f;
    vertex.srcW = float(op.level);
  }
}

bool executeBlit(GlContext* ctx, const GpuBlitCall& call) {
  const GpuBlitExecutor& executor = call.executor;
  SurfaceState from = call.source, to = call.destination;
  if (!executor.packTexels) {
    if (executor.srcSurfaceFormat != kBlitFormatNone)
      from.setFormat(uint32_t(executor.srcSurfaceFormat));
    if (executor.dstSurfaceFormat != kBlitFormatNone)
      to.setFormat(uint32_t(executor.dstSurfaceFormat));
  }
  applyChannelMode(executor, from, to);
  uint32_t shaderId = call.shaderId;
  if (const HvqResourceInfo* planar = planarReadBuffer(executor))
    shaderId = viewPlanarReadBuffer(*planar, from, shaderId);
  GpuContextState* gpu =
      ctx && ctx->commandBuffer ? std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion)) : nullptr;
  if (!gpu)
    return false;
  if (!call.constants)
    return executeInternalBlitSimple(ctx, nullptr, call.sourceResources.buffer, call.sourceResources.auxBuffer, &from,
                                     call.destinationResources.buffer, call.destinationResources.auxBuffer, &to,
                                     nullptr, nullptr, call.vertices, executor.channelWriteDisable[3],
                                     executor.channelWriteDisable[0], executor.channelWriteDisable[1],
                                     executor.channelWriteDisable[2], GL_NEAREST, nullptr, shaderId, nullptr, 0,
                                     false, false, nullptr);
  // The figures of a program that promoted no buffer-15 entry into push
  // registers: the constants are read from the start of the block.
  const PixelTransferProgramFigures unpromoted{0, nullptr, 0, 0};
  PixelTransferBlitStateCallback constants(*gpu, *call.constants, unpromoted);
  // The pixel maps are the shader's second source.
  const uint32_t sources = call.lookupMap ? 2 : 1;
  return executeInternalBlit(ctx, call.sourceResources.buffer, call.sourceResources.auxBuffer, &from,
                             call.lookupMap ? call.lookupMapBuffer : nullptr, call.lookupMap,
                             call.destinationResources.buffer, call.destinationResources.auxBuffer, &to, nullptr,
                             nullptr, call.vertices, executor.channelWriteDisable[3], executor.channelWriteDisable[0],
                             executor.channelWriteDisable[1], executor.channelWriteDisable[2], GL_NEAREST, nullptr,
                             shaderId, &constants, 0, false, false, sources, nullptr);
}

} // namespace qa
