/*
 * Chooses how a pixel operation runs and which shader variants it needs. The constructor classes
 * the format pair through computeConversionClass; whichPxFuncToCall then reads operand residency,
 * depth-stencil layout and pixel-transfer state and hands over to one chooser per residency pair.
 * The choosers call settleConversion, which keeps the class or changes it to a shader pass or to
 * no GPU conversion, and the latter sends the operation to software whatever path was chosen. The
 * steps share the operation's fields, so the operands and any buffer must be set before the
 * choice.
 */
#include "core/pixel/PixelOp.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/pixel/CpuConvertLoops.h"
#include "core/pixel/PixelOperands.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <cstdio>
#include <new>

namespace qa {
namespace {

constexpr int32_t kLastFormatId = int32_t(kFormatIdCount) - 1;
// Answer of viewSurfaceFormat for a view without a descriptor. bufferOperandViewFormat passes that
// answer on and its caller compares it with its own constant of 255, so the two values must stay
// equal.
constexpr int32_t kNoGpuSurfaceFormat = 255;
constexpr uint32_t kBlockCompressedType = TypeCompressedBlock;

// The pixel-transfer summary bits glPixelTransfer keeps.
constexpr uint32_t kMapColour = 1u << 0;
constexpr uint32_t kMapStencil = 1u << 1;
constexpr uint32_t kIndexShiftOffset = 1u << 2;
constexpr uint32_t kColourScaleBias = 1u << 3;
constexpr uint32_t kDepthScaleBias = 1u << 4;

/// The layouts a compressed destination's conversion is judged against.
constexpr int32_t kSignedJudgeFormat = 322;
constexpr int32_t kUnsignedJudgeFormat = 343;

// The kind's number indexes the table directly, so the labels must stay in the numeric order of
// the kinds; a number outside 0 to 6 gives UNKNOWN.
const char* kindLabel(int32_t kind) {
  static const char* const labels[] = {"DrawPx", "TexImg", "ReadPx", "GetTex", "CopyPx", "CTxImg", "CGetTx"};
  return kind >= 0 && kind < 7 ? labels[kind] : "UNKNOWN";
}

bool isIntegerFormatClass(uint32_t formatClass) {
  return (formatClass >= FormatClassRgbaInteger && formatClass <= FormatClassBgrInteger) ||
         formatClass == FormatClassRgbxInteger || formatClass == 32;
}

bool isFloatType(uint32_t typeCode) { return typeCode == TypeHalfFloat || typeCode == TypeFloat; }

/// The destination layouts the CPU conversion loops write.
bool smallConvertDestination(int32_t id) {
  static constexpr int32_t singles[] = {10, 12, 15, 16, 48, 73, 75, 78, 79, 121, 123, 148, 149, 325, 341, 343, 349};
  // Both ends of a range belong to it: 126 and 133 match the first pair, 134 does not.
  static constexpr int32_t ranges[][2] = {{126, 133}, {158, 163}, {166, 171}, {352, 361},
                                          {364, 371}, {376, 381}, {386, 389}};
  for (int32_t s : singles)
    if (id == s)
      return true;
  for (const auto& r : ranges)
    if (id >= r[0] && id <= r[1])
      return true;
  return false;
}

// Classes 0, 4, 9 and everything above 16 are refused, which keeps those client formats off the
// small CPU conversion.
bool smallConvertClientFormat(uint32_t formatClass) {
  switch (formatClass) {
  case 1: case 2: case 3: case 5: case 6: case 7: case 8:
  case 10: case 11: case 12: case 13: case 14: case 15: case 16:
    return true;
  default:
    return false;
  }
}

// Ids are cut to 16 bits, sign-extended and printed in hexadecimal: 343 appears as 157 and -1 as
// ffffffff.
void printChoice(const char* label, const char* kind, int32_t src, int32_t dst, const char* tail) {
  std::printf("%s=WhichPxFuncToCall(%-6s,src=%-3x,dst=%-3x)%s\n", label, kind, unsigned(int16_t(src)),
              unsigned(int16_t(dst)), tail);
  // Flushed per line so that the trace is complete up to the last choice even if the process stops
  // in the middle of the operation.
  std::fflush(stdout);
}

} // namespace

// A view's override wins over its descriptor's format, but a view without a descriptor has no
// format even when an override is set.
int32_t viewSurfaceFormat(const FormatView& view) {
  if (!view.descriptor)
    return kNoGpuSurfaceFormat;
  return view.surfaceFormatOverride != kNoSurfaceFormatOverride ? int32_t(view.surfaceFormatOverride)
                                                                : int32_t(view.descriptor->surfaceFormat);
}

// Classes a format pair by its views' path kinds alone, without regard to transfer state.
// channelSelect is written only when exactly one side places channels and the other is direct or,
// for a destination, single-component bytes; otherwise the caller's value stays.
int32_t computeConversionClass(int32_t srcFormat, int32_t dstFormat, int32_t& channelSelect, FormatInfoLookup lookup) {
  const FormatInfo* src = srcFormat >= 0 ? lookup(uint32_t(srcFormat)) : nullptr;
  const FormatInfo* dst = dstFormat >= 0 ? lookup(uint32_t(dstFormat)) : nullptr;
  if (!src || !dst)
    return PixelOp::ConversionNotOnGpu;
  // Equivalent layouts need no conversion whatever their path kinds say, so this test has to come
  // before the kinds are compared.
  if (srcFormat != kNoFormatId && dstFormat != kNoFormatId && src->equivalentId == dst->equivalentId)
    return PixelOp::ConversionNone;
  const uint32_t readKind = src->unpackView.pathKind;
  const uint32_t writeKind = dst->packView.pathKind;
  const bool plainWrite = writeKind == PathDirect || writeKind == PathSingleComponentBytes;
  if (readKind == PathDirect && plainWrite)
    return PixelOp::ConversionNone;
  if (readKind == PathDirect && writeKind == PathChannelPlacement) {
    channelSelect = int32_t(dst->packView.conversion);
    return PixelOp::ConversionNone;
  }
  // There is one channelSelect for the whole blit, so a source that places channels needs a plain
  // destination; when both sides place channels the pair falls through to the shader.
  if (readKind == PathChannelPlacement && plainWrite) {
    channelSelect = int32_t(src->unpackView.conversion);
    return PixelOp::ConversionNone;
  }
  if (readKind == PathSingleComponentBytes && plainWrite)
    return PixelOp::ConversionSingleBytes;
  if (readKind == PathSingleComponentShorts && plainWrite)
    return PixelOp::ConversionSingleShorts;
  return PixelOp::ConversionShader;
}

PixelOp::PixelOp(Kind kind, GlContext* ctx, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                 int32_t depth, uint8_t clientFormat, uint8_t clientType, int32_t srcFormat, int32_t dstFormat,
                 uintptr_t clientOffset, bool checkGpuIdle, FormatInfoLookup lookup)
    : kind(kind), context(ctx), x(x), y(y), z(z), width(width), height(height), depth(depth),
      clientFormat(clientFormat), clientType(clientType), srcFormat(srcFormat), dstFormat(dstFormat),
      clientOffset(clientOffset), checkGpuIdle(checkGpuIdle), lookup_(lookup) {
  conversionClass = computeConversionClass(srcFormat, dstFormat, channelSelect, lookup);
  if (const FormatInfo* src = info(srcFormat)) {
    // The views' two program numbers are the pixel-transfer shader's
    // stage variants: the sampling (or packing) stage's, then the
    // swizzle's.
    srcReadFormat = int32_t(src->unpackView.shaderId);
    srcReadShader = int32_t(src->unpackView.shaderVariant);
  }
  if (const FormatInfo* dst = info(dstFormat)) {
    dstWriteShader = int32_t(dst->packView.shaderVariant);
    dstWriteFormat = int32_t(dst->packView.shaderId);
  }
  // A pair counts in either direction: 78 to 349 and 349 to 78 both set floatPair, while 78 to 343
  // does not.
  static constexpr int32_t floatTwins[][2] = {{78, 349}, {79, 343}, {127, 359}};
  for (const auto& pair : floatTwins)
    floatPair = floatPair || (srcFormat == pair[0] && dstFormat == pair[1]) ||
                (srcFormat == pair[1] && dstFormat == pair[0]);
}

PixelOp::~PixelOp() = default;

// Once pathChosen is set the stored path is returned as it is, so a later change to the formats or
// operands does not lead to a new choice.
int32_t PixelOp::getPath() {
  if (!pathChosen)
    path = choosePath();
  return path;
}

// A side without an operand counts as GPU memory. The result also indexes the tables of
// compressedPath, so the numeric order of the pairs matters there.
int32_t PixelOp::computeResidencyPair() {
  const bool srcMemory = srcOperand && srcOperand->isSystemMemory();
  const bool dstMemory = dstOperand && dstOperand->isSystemMemory();
  residencyPair = srcMemory ? (dstMemory ? MemoryToMemory : MemoryToGpu) : (dstMemory ? GpuToMemory : GpuToGpu);
  return residencyPair;
}

// Common exit for operations refused before a chooser runs. path is set before the trace because
// tracePath picks its label from it.
int32_t PixelOp::software(const char* reason) {
  srcCpuAccess = dstCpuAccess = true;
  path = PathSoftware;
  tracePath(true, reason);
  return PathSoftware;
}

int32_t PixelOp::whichPxFuncToCall() {
  // Every later info() result for these two ids is used without a null test, so bad ids must stop
  // here. The unsigned cast makes a negative destination id very large, so one comparison covers
  // both ends.
  if (srcFormat < 0 || srcFormat > kLastFormatId || uint32_t(dstFormat) > uint32_t(kLastFormatId)) {
    if (settings().OGL_gpuPixelOpsDebug) {
      printChoice("ERROR", kindLabel(kind), srcFormat, dstFormat, "--BAD TOKEN");
      traced = true;
    }
    return PathError;
  }
  computeResidencyPair();
  if (clientFormat >= FormatClassStencilIndex && clientFormat <= FormatClassDepthStencil) {
    isDepthStencil = true;
    // Stencil and depth share one image when the destination is in system memory or the texture
    // has a GPU resource. The kind then tells which side is the client's: the source for draws and
    // texture uploads, the destination for reads. A copy has the same layout on both sides.
    const bool combined = dstInSystemMemory || (texture && resources::getTextureGpuResource(texture, -1));
    const bool packedClient = clientFormat == FormatClassDepthStencil;
    if (kind == KindDrawPixels || kind == KindTexImage) {
      srcCombinedDepthStencil = packedClient;
      dstCombinedDepthStencil = combined;
    } else if (kind == KindReadPixels || kind == KindGetTexImage) {
      srcCombinedDepthStencil = combined;
      dstCombinedDepthStencil = packedClient;
    } else {
      srcCombinedDepthStencil = dstCombinedDepthStencil = kind == KindCopyPixels && combined;
    }
    hasStencil = clientFormat != FormatClassDepthComponent;
    // Depth alone or stencil alone goes to software for every draw, and for the other kinds while
    // depth writes are off. Packed depth-stencil data carries on to the choosers.
    if (!packedClient && (kind == KindDrawPixels || !context->raster.depthWriteMask))
      return software("GPU PxOps disabled");
  } else {
    isDepthStencil = srcCombinedDepthStencil = dstCombinedDepthStencil = false;
  }
  // Cleared on every run because settleConversion sets only the trace flags of the branch it
  // takes; values from an earlier run would otherwise show up in the trace.
  needsTransfer = gpuCanTransfer = needsFormatConversion = formatConversionCovered = false;
  traceInline = traceUberShader = traceSrcOk = traceDstOk = false;
  const PixelStoreState* store = context->pixelTransfer.activePixelStore;
  clientSwapBytes = store && store->swapBytes;
  dstCompressed = info(dstFormat)->typeCode == kBlockCompressedType;
  // Both checks must precede the choosers: cpuCopyGate, canUseSmallCpuConvert and settleConversion
  // all read their results.
  checkPixelTransfer(needsTransfer, gpuCanTransfer);
  checkFormatConversion(needsFormatConversion, formatConversionCovered);
  // The setting that forces software applies to colour only; depth-stencil operations continue to
  // the choosers.
  if (settings().OGL_cpuPixelOpsEnable && !isDepthStencil)
    return software("GPU PxOps disabled");
  if (usesBufferObject) {
    const FormatInfo* buffer = info(bufferFormat);
    // With 4 bytes per texel, an offset of 6 leaves 2 and is misaligned, while 8 is aligned. A
    // texel size of 0 is tested first, since it would divide by zero.
    misalignedOffset = buffer && buffer->bytesPerPixel && clientOffset % buffer->bytesPerPixel != 0;
  }
  int32_t chosen = PathSoftware;
  switch (residencyPair) {
  case MemoryToMemory: chosen = chooseMemToMem(); break;
  case MemoryToGpu: chosen = chooseBetweenMemoryAndGpu(true); break;
  case GpuToMemory: chosen = chooseBetweenMemoryAndGpu(false); break;
  case GpuToGpu: chosen = chooseGpuToGpu(); break;
  default: srcCpuAccess = dstCpuAccess = true; break;
  }
  // Must follow the chooser, because settleConversion may only just have found that the GPU cannot
  // convert the pair. It overrides every chosen path, compressed ones included.
  if (conversionClass == ConversionNotOnGpu) {
    chosen = PathSoftware;
    srcCpuAccess = dstCpuAccess = true;
  }
  path = chosen;
  return chosen;
}

// Decides whether the GPU converts the pair, and records for the trace which side failed. When
// nothing needs a shader the class from the constructor stays, so a pair already marked
// ConversionNotOnGpu is still caught by whichPxFuncToCall.
void PixelOp::settleConversion() {
  const bool needed = needsTransfer || (needsFormatConversion && !formatConversionCovered) ||
                      conversionClass == ConversionShader;
  if (!needed) {
    traceInline = true;
    return;
  }
  // Whether the GPU reads the source and writes the destination at all is
  // the views' surface formats' to say; the selectors only pick variants.
  const bool reads = viewSurfaceFormat(info(srcFormat)->unpackView) != kNoGpuSurfaceFormat;
  const bool writes = viewSurfaceFormat(info(dstFormat)->packView) != kNoGpuSurfaceFormat;
  if (!reads || !writes) {
    conversionClass = ConversionNotOnGpu;
    traceSrcOk = reads;
    traceDstOk = writes;
  } else if (needsTransfer && !gpuCanTransfer) {
    conversionClass = ConversionNotOnGpu;
    traceUberShader = false;
    traceSrcOk = traceDstOk = true;
  } else {
    conversionClass = ConversionShader;
    traceUberShader = traceSrcOk = traceDstOk = true;
  }
}

// The three tables are indexed by residencyPair and rely on the order memory to memory, memory to
// GPU, GPU to memory, GPU to GPU. computeResidencyPair must have run.
int32_t PixelOp::compressedPath() {
  static constexpr int32_t byResidency[] = {PathCompressInMemory, PathCompressFromMemory, PathCompressToMemory,
                                            PathCompressOnGpu};
  static constexpr bool srcCpu[] = {true, true, false, false};
  static constexpr bool dstCpu[] = {true, false, true, false};
  srcCpuAccess = srcCpu[residencyPair];
  dstCpuAccess = dstCpu[residencyPair];
  // The conversion is judged against the layout the blocks are encoded
  // from; the destination itself stays.
  const int32_t saved = dstFormat;
  const uint32_t srcType = info(srcFormat)->typeCode;
  dstFormat = srcType == 1 || srcType == 13 || srcType == 19 ? kSignedJudgeFormat : kUnsignedJudgeFormat;
  // settleConversion reads the dstFormat member, hence the temporary change. dstFormat is restored
  // afterwards, but dstWriteFormat keeps the program of the judged layout.
  dstWriteFormat = int32_t(info(dstFormat)->packView.shaderId);
  settleConversion();
  dstFormat = saved;
  return byResidency[residencyPair];
}

int32_t PixelOp::chooseMemToMem() {
  if (dstCompressed)
    return compressedPath();
  srcCpuAccess = dstCpuAccess = true;
  settleConversion();
  return PathMemoryThroughTemporaries;
}

int32_t PixelOp::chooseGpuToGpu() {
  if (dstCompressed)
    return compressedPath();
  srcCpuAccess = dstCpuAccess = false;
  settleConversion();
  // Both sides are on the GPU here, so the kind tells which one is the client's buffer and needs
  // the byte swap: the source for draws and uploads, the destination for reads. A layout with
  // swapSize 0 is never swapped.
  if (conversionClass != ConversionNotOnGpu && usesBufferObject) {
    if (kind == KindDrawPixels || kind == KindTexImage)
      srcNeedsSwap = info(srcFormat)->swapSize != 0 && clientSwapBytes;
    else if (kind == KindReadPixels || kind == KindGetTexImage)
      dstNeedsSwap = info(dstFormat)->swapSize != 0 && clientSwapBytes;
  }
  return PathGpuBlit;
}

// Tries the paths in order: a plain copy, a small conversion on the CPU, then a temporary. The
// first two touch both images with the CPU; the last does so on the memory side only.
int32_t PixelOp::chooseBetweenMemoryAndGpu(bool upload) {
  if (dstCompressed)
    return compressedPath();
  if (cpuCopyGate()) {
    srcCpuAccess = dstCpuAccess = true;
    return PathCpuMemcpy;
  }
  if (canUseSmallCpuConvert()) {
    srcCpuAccess = dstCpuAccess = true;
    return PathSmallCpuConvert;
  }
  srcCpuAccess = upload;
  dstCpuAccess = !upload;
  settleConversion();
  if (conversionClass != ConversionNotOnGpu && usesBufferObject) {
    // The swap belongs to the GPU side: the destination of an upload, the source of a read back.
    if (upload)
      dstNeedsSwap = info(dstFormat)->swapSize != 0 && clientSwapBytes;
    else
      srcNeedsSwap = info(srcFormat)->swapSize != 0 && clientSwapBytes;
  }
  return upload ? PathUploadThroughTemporary : PathReadBackThroughTemporary;
}

// Keeps the first answer of isCpuAccessPreferred for the rest of the operation. That answer also
// reflects the preference setting, not just whether the GPU is idle.
bool PixelOp::gpuIdleCached() {
  if (!gpuIdleKnown) {
    gpuIdle = isCpuAccessPreferred();
    gpuIdleKnown = true;
  }
  return gpuIdle;
}

// A plain copy needs equivalent layouts and no step that would alter a texel. The kNoFormatId test
// comes before the info() results are used, and the idle query comes last because it may have to
// ask about the buffer.
bool PixelOp::cpuCopyGate() {
  if (!cpuCopyAllowed || srcFormat == kNoFormatId || dstFormat == kNoFormatId)
    return false;
  if (info(srcFormat)->equivalentId != info(dstFormat)->equivalentId)
    return false;
  if (isDepthStencil || needsTransfer || needsFormatConversion || blocksCpuCopy())
    return false;
  if (blockedAccess || dstInSystemMemory || usesBufferObject)
    return false;
  return !checkGpuIdle || gpuIdleCached();
}

bool PixelOp::canUseSmallCpuConvert() {
  if (!cpuCopyAllowed || !smallConvertClientFormat(clientFormat))
    return false;
  if (!(clientType <= TypeFloat || (clientType >= TypeUnsignedByte332 && clientType <= TypeUnsignedInt2101010Rev)))
    return false;
  if (!smallConvertDestination(dstFormat))
    return false;
  // 100 × 100 × 1 texels of 4 bytes make exactly 40000 and pass; 101 × 100 make 40400 and do not.
  // The first factor is widened to 64 bits because a 32-bit product of 65536 × 65536 would wrap to
  // 0 and slip under the limit.
  const uint64_t bytes = uint64_t(uint32_t(width)) * uint32_t(height) * uint32_t(depth) *
                         info(dstFormat)->bytesPerPixel;
  if (bytes > 40000)
    return false;
  // The loops convert between integer layouts themselves.
  const FormatInfo* source = info(srcFormat);
  const bool loopsConvert = source && isIntegerFormatClass(source->formatClass);
  if (isDepthStencil || needsTransfer || (needsFormatConversion && !loopsConvert) || clientSwapBytes ||
      blocksCpuCopy())
    return false;
  if ((kind != KindDrawPixels && kind != KindTexImage) || blockedAccess || dstInSystemMemory || usesBufferObject)
    return false;
  // Asks afresh first, since the GPU may have finished since cpuCopyGate stored its answer; only a
  // refusal falls back to the stored one.
  if (!checkGpuIdle || isCpuAccessPreferred())
    return true;
  return gpuIdleCached();
}

void PixelOp::runCpuConvert(int32_t destinationPitch, const PixelStoreState& store) {
  CpuConvertExecutor executor(*this, destinationPitch, store);
  executor.run();
}

// Looks only at the texture's resource, so an operation without one answers false. Preference 1
// forces yes and 2 forces no; other values depend on whether the buffer is busy.
bool PixelOp::isCpuAccessPreferred() {
  GpuResource* resource = texture ? resources::getTextureGpuResource(texture, -1) : nullptr;
  if (!resource)
    return false;
  switch (settings().OGL_gpuPixelOpsPreferedMode) {
  case 1: return true;
  case 2: return false;
  default: break;
  }
  const GpuContextState* gpu =
      context && context->commandBuffer
          ? std::launder(reinterpret_cast<const GpuContextState*>(context->hardwareContextRegion))
          : nullptr;
  // Without a GPU context or a kernel buffer there is nothing to query for outstanding work, so
  // the CPU may go ahead.
  if (!gpu || !resource->kernelBuffer)
    return true;
  return !isBufferBusy(*gpu, *resource->kernelBuffer, true);
}

// Only ever sets formatConversion to true; each early return leaves the caller's value. The
// destination's format class is not tested, only the source's.
void PixelOp::checkIntegerFormats(bool& formatConversion) {
  const FormatInfo* src = info(srcFormat);
  const FormatInfo* dst = info(dstFormat);
  if (!src || !dst)
    return;
  if (src->equivalentId == dst->equivalentId && src->equivalentId != kNoFormatId)
    return;
  if (!isIntegerFormatClass(src->formatClass))
    return;
  formatConversion = true;
  const auto isUnsigned = [](uint32_t type) { return type == 0 || type == 2 || type == 4; };
  const bool fromUnsigned = isUnsigned(src->typeCode), toUnsigned = isUnsigned(dst->typeCode);
  // Type codes 0, 2 and 4 count as unsigned and all others as signed. Unsigned to unsigned gives
  // 99, unsigned to signed 97, signed to unsigned 98 and signed to signed 96.
  conversionShader = fromUnsigned ? (toUnsigned ? 99 : 97) : (toUnsigned ? 98 : 96);
}

// transfer says that the pixel-transfer state applies to this source, gpuCan that a shader program
// covers it. The tests run in order of precedence and at most one program is chosen, so moving a
// test changes the result when several bits are set. Integer sources skip them all, as OpenGL does
// not apply pixel transfer to integer formats.
void PixelOp::checkPixelTransfer(bool& transfer, bool& gpuCan) {
  transfer = gpuCan = false;
  const FormatInfo* src = info(srcFormat);
  const FormatInfo* dst = info(dstFormat);
  if (!src || isIntegerFormatClass(src->formatClass))
    return;
  const uint32_t bits = context->pixelTransfer.transferFlags;
  const bool positiveShift = context->pixelTransfer.indexShift > 0;
  const bool floatSource = isFloatType(src->typeCode);
  const auto both = [&] { transfer = gpuCan = true; };
  const auto lookupMap = [&](uint16_t format) {
    usesLookupMap = true;
    lookupMapFormat = format;
  };
  if (bits & kDepthScaleBias) {
    both();
    transferShader = 25;
    return;
  }
  if (bits & kMapStencil) {
    both();
    lookupMap(215);
    // With the map alone the program is 71; with a shift of 2 it is 84; with a shift of 0 and only
    // an offset it is 85.
    transferShader = !(bits & kIndexShiftOffset) ? 71 : positiveShift ? 84 : 85;
    return;
  }
  if ((bits & kIndexShiftOffset) && src->formatClass == FormatClassStencilIndex) {
    both();
    transferShader = positiveShift ? 75 : 77;
    return;
  }
  if (src->formatClass == FormatClassColorIndex) {
    if (dst && dst->formatClass != FormatClassColorIndex) {
      both();
      lookupMap(0);
      // With shift or offset on, a float source gives 82 for a positive shift and 83 otherwise,
      // and other sources give 80 and 81. With both off the programs are 73 and 74.
      transferShader = (bits & kIndexShiftOffset) ? (floatSource ? 83 : 81) - (positiveShift ? 1 : 0)
                                                  : (floatSource ? 73 : 74);
      return;
    }
    // For index to index the GPU can do the work only when exactly one of the colour map and the
    // shift or offset is on. With both or neither, gpuCan stays false and settleConversion ends in
    // ConversionNotOnGpu.
    transfer = true;
    if (!(bits & kIndexShiftOffset)) {
      if (bits & kMapColour) {
        gpuCan = true;
        lookupMap(215);
        transferShader = floatSource ? 72 : 71;
      }
    } else if (!(bits & kMapColour)) {
      gpuCan = true;
      transferShader = positiveShift ? 75 : 77;
    }
    return;
  }
  if (bits & kColourScaleBias) {
    both();
    if (bits & kMapColour) {
      transferShader = 79;
      lookupMap(0);
    } else {
      transferShader = 25;
    }
  } else if (bits & kMapColour) {
    both();
    lookupMap(0);
    transferShader = 70;
  }
}

// Prints a forced line every time and an unforced one at most once per operation. The four tags
// show the conversion, the source, the destination and the transfer: a shader upload without
// transfer prints UberSh with --Ub, src, dst,!tr.
void PixelOp::tracePath(bool force, const char* reason) {
  if (!settings().OGL_gpuPixelOpsDebug)
    return;
  const char* kindText = kindLabel(kind);
  if (force) {
    char tail[256];
    std::snprintf(tail, sizeof tail, "--%s", reason);
    printChoice(path == PathError ? "ERROR" : "SWPath", kindText, srcFormat, dstFormat, tail);
    traced = true;
    return;
  }
  if (traced)
    return;
  traced = true;
  const bool blankMiddle = isDepthStencil || traceInline;
  const char* first = isDepthStencil ? "ds" : traceInline ? "IL" : traceUberShader ? "Ub" : "xx";
  const char* second = blankMiddle ? "    " : traceSrcOk ? " src" : "!SRC";
  const char* third = blankMiddle ? "    " : traceDstOk ? " dst" : "!DST";
  // !tr means no transfer is needed, tr that the GPU can do it, ~TR that it is needed but the GPU
  // cannot.
  const char* fourth = !needsTransfer ? "!tr" : gpuCanTransfer ? " tr" : "~TR";
  const bool uber = conversionClass == ConversionShader;
  const char* label = nullptr;
  switch (path) {
  case PathError: printChoice(" ERROR", kindText, srcFormat, dstFormat, ""); return;
  case PathCpuMemcpy: printChoice("CpuMemcpy", kindText, srcFormat, dstFormat, ""); return;
  case PathUploadThroughTemporary:
  case PathReadBackThroughTemporary:
    label = uber && isDepthStencil ? "DepthS" : uber ? "UberSh" : "Simple";
    break;
  case PathGpuBlit: label = uber && isDepthStencil ? "PBO-DS" : uber ? "PBOUbr" : "PBOSmp"; break;
  case PathGpuBlockCopy: label = "GpuMemcpy"; break;
  case PathBlockUpload: label = "MGpuCp"; break;
  case PathSmallCpuConvert:
    label = "NewSWP";
    // This path is chosen before settleConversion runs, so the source and destination flags are
    // still false and would wrongly read as failures.
    second = third = "    ";
    break;
  case PathMemoryThroughTemporaries: label = uber && isDepthStencil ? "VMT-DS" : uber ? "VMTUbr" : "VMTSmp"; break;
  case PathCompressFromMemory: label = "MBComM"; break;
  case PathCompressToMemory: label = "BlComp"; break;
  case PathCompressOnGpu: label = "BCompM"; break;
  case PathCompressInMemory: label = "MBComp"; break;
  case PathSoftware: label = usesBufferObject ? "PBO-SW" : "SWPath"; break;
  default: return;
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, "--%s,%s,%s,%s", first, second, third, fourth);
  printChoice(label, kindText, srcFormat, dstFormat, tail);
}

// Records the buffer, if there is one, and makes the matching operand. Allocation does not throw,
// so the result may be null. bufferFormat is set only with a buffer, and whichPxFuncToCall reads
// it only then.
std::unique_ptr<PixelOpOperand> PixelOp::takeClientSide(BufferObject* buffer, int32_t clientLayout) {
  pixelBuffer = buffer;
  usesBufferObject = buffer != nullptr;
  if (!usesBufferObject)
    return std::unique_ptr<PixelOpOperand>(new (std::nothrow) PixelClientMemoryOperand());
  bufferFormat = clientLayout;
  return std::unique_ptr<PixelOpOperand>(new (std::nothrow) PixelBufferObjectOperand());
}

namespace {

/// The channel modes that swap the order of a layout's components: BGR,
/// BGRA, ABGR.
constexpr uint32_t kFirstOrderSwapMode = 5;
constexpr uint32_t kLastOrderSwapMode = 7;
/// The transfer shader's packing of normalised components into the bit
/// fields of one word, and the layouts made of such fields.
constexpr uint32_t kPackFieldsProgram = 42;
constexpr uint32_t kFirstPackedBitLayout = 1;
constexpr uint32_t kLastPackedBitLayout = 32;

} // namespace

/// Client layouts the GPU writes: texels in place; components moved
/// between channels by the blit's channel selects (one order swap of
/// three or four components); three components written as three
/// single-channel texels, or packed bit fields rounded into one word, by
/// the transfer shader.
bool gpuWritesClientLayout(const FormatInfo& layout) {
  const FormatView& view = layout.packView;
  if (!view.descriptor)
    return false;
  // A view without a direct GPU packing is decided here and never reaches the tests below: it
  // passes only with the field-packing program and a packedLayout from 1 to 32.
  if (view.pathKind == PathNoGpuPack && view.widthScale == 1)
    return view.shaderId == kPackFieldsProgram && layout.packedLayout >= kFirstPackedBitLayout &&
           layout.packedLayout <= kLastPackedBitLayout;
  // A row of 10 texels is written as 30 single-channel ones, which takes a shader; a view without
  // a program cannot be written this way.
  if (view.widthScale == 3)
    return view.shaderId != kNoConversionShader;
  if (view.widthScale != 1)
    return false;
  if (view.pathKind == PathDirect)
    return view.conversion == 0;
  return view.pathKind == PathChannelPlacement && view.conversion >= kFirstOrderSwapMode &&
         view.conversion <= kLastOrderSwapMode;
}

} // namespace qa
