//===- hw/blit/BufferBlits.cpp - Buffer ranges as blit surfaces -----------===//
#include "hw/blit/BufferBlits.h"

#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "hw/blit/BlitHazards.h"
#include "hw/blit/BlitRoom.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>
#include <mutex>

namespace qa {
namespace {

/// One unsigned-integer element of 1, 2, 4, 8 and 16 bytes.
constexpr uint16_t kRawElementFormats[] = {0x143, 0x10D, 0x0CB, 0x087, 0x002};
// Index of the last entry of the table above, the 16-byte element; rawElementFormat clamps larger
// shifts to it.
constexpr uint32_t kRawElementShiftLimit = 4;

/// The smallest capacity the internal vertex buffer is ever given.
constexpr uint32_t kSmallestVertexBufferBytes = 65536;

/// A staged chunk of this many elements or more is drawn in rows.
constexpr uint32_t kStagingRowThreshold = 16384;
// Half of the threshold, so a chunk that reaches the threshold always gets an even number of full
// rows, at least two.
constexpr uint32_t kStagingRowElements = 8192;

/// Bytes of the batch a buffer blit's follow-up needs left.
constexpr uint32_t kFinishBatchMargin = 4096;

constexpr uint32_t kPreInvalidateStall =
    kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlVertexFetchInvalidate |
    kPipeControlCommandStreamerStall;
constexpr uint32_t kScoreboardStall = kPipeControlEmpty | kPipeControlPixelScoreboardStall;
constexpr uint32_t kSerialWrite =
    kPipeControlDataCacheFlush | kPipeControlWriteImmediate | kPipeControlCommandStreamerStall;
/// The memory-library usage kind of the serial write's address space.
constexpr uint32_t kSerialWriteUsageKind = 16;

bool gated(const GpuContextState& gpu, BlitWorkaround w) { return hasBlitWorkaround(gpu.indirectState.waTable, w); }

uint32_t roundUpTo4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

} // namespace

uint32_t rawElementFormat(uint32_t log2Size) {
  // A shift above 4 yields the 16-byte format instead of reading past the table, so the caller's
  // width must then count 16-byte elements.
  return kRawElementFormats[log2Size < kRawElementShiftLimit ? log2Size : kRawElementShiftLimit] & 0x3FF;
}

uint32_t stagingElementShift(uint64_t offset, uint32_t length) {
  // The 16 caps the result at shift 4 and keeps the operand nonzero, which the bit scan requires.
  // Offset 8 and length 12 give 8 | 16 | 12 = 28, whose lowest set bit is 4: shift 2, four-byte
  // elements.
  const uint64_t bits = offset | 16u | length;
  return uint32_t(__builtin_ctzll(bits));
}

uint32_t stagingChunkBytes() {
  static uint32_t bytes = 0;
  static std::once_flag computed;
  // Rounding down to 32 bytes keeps a full chunk a whole, even number of elements at every shift
  // up to 4, so whatever remains after it still divides by the element size.
  std::call_once(computed, [] { bytes = (kSmallestVertexBufferBytes - kBlitVertexBytes) & ~31u; });
  return bytes;
}

// Expects a nonzero remaining that is a multiple of the element size, as stagingElementShift
// ensures for the whole length. The caller advances by the returned bytes, which can be less than
// the chunk limit.
StagingChunkShape stagingChunkShape(uint32_t remaining, uint32_t elementShift) {
  const uint32_t chunk = remaining < stagingChunkBytes() ? remaining : stagingChunkBytes();
  const uint32_t elements = chunk >> elementShift;
  if (elements >= kStagingRowThreshold) {
    // Only whole multiples of the threshold are taken. A chunk of 40,000 one-byte elements gives m
    // = 2: 32,768 bytes in 4 rows of 8,192, and the other 7,232 bytes are left for a later chunk.
    const uint32_t m = elements / kStagingRowThreshold;
    return {(m * kStagingRowThreshold) << elementShift, kStagingRowElements, 2 * m,
            kStagingRowElements << elementShift};
  }
  // An odd count cannot be halved: 5 four-byte elements make one row with a pitch of 20, while 6
  // make two rows of 3 with a pitch of 12.
  if (elements % 2 == 1)
    return {chunk, elements, 1, chunk};
  return {chunk, elements / 2, 2, chunk / 2};
}

BlitSurfaceDesc describeByteRange(TemplateId base, const KernelBuffer& buffer, const ByteRangeView& view) {
  using F = SurfaceField;
  BlitSurfaceDesc state;
  // Fields not set below keep the template's values.
  std::memcpy(state.dwords, commandTemplate(base), sizeof state.dwords);
  state.set(F::SurfaceType, kSurfaceType2D);
  state.setFormat(view.format);
  state.set(F::TileMode, 0);
  if (view.fromAllocation && buffer.resourceInfo) {
    const HvqResourceInfo& info = *buffer.resourceInfo;
    state.set(F::TileMode, getResourceTileMode(info));
    state.set(F::QPitch, getResourceType(info) == Resource3D ? 0 : getArrayPitch(info) / 4);
  }
  // The hardware fields hold the value minus one, so width, rows and pitch must be nonzero or the
  // subtraction wraps.
  state.set(F::WidthMinusOne, view.width - 1);
  state.set(F::HeightMinusOne, view.rows - 1);
  state.set(F::PitchMinusOne, view.pitch - 1);
  state.set(F::SampleCountCode, 0);
  // Only the offset within the buffer is stored; the buffer's own address is not added here.
  state.setBaseAddress(view.offset);
  return state;
}

// Each vertex is x, y, then the four source coordinates. Three corners are given: bottom right,
// bottom left and top left.
BlitTransform bufferCopyRectangle(uint32_t length) {
  const float x = float(length);
  return BlitTransform{{{x, 1, x, 1, 0, 0}, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
}

BlitTransform stagingRectangle(uint32_t width, uint32_t rows) {
  const float x = float(width), y = float(rows);
  return BlitTransform{{{x, y, 1, 1, 0, 1}, {0, y, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}}};
}

BlitTransform fillRectangle(uint32_t width, bool threeComponent) {
  const float x = float(width);
  // srcZ runs from 0 at the left edge to the width at the right, so the centre of pixel 2 receives
  // 2.5.
  return BlitTransform{{{x, 1, 1, 1, threeComponent ? x : 0.0f, 0}, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
}

BlitTransform queryResultRectangle() {
  return BlitTransform{{{1, 1, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
}

namespace {

/// A one-row linear view of \p width elements; the array pitch is the
/// allocation's own / 4 whatever its kind.
BlitSurfaceDesc queryResultView(TemplateId base, const KernelBuffer& buffer, uint32_t format, uint32_t width,
                                uint64_t offset) {
  // Passing false keeps tiling 0 even when the buffer has resource info; only the array pitch is
  // then taken from it.
  BlitSurfaceDesc state = describeByteRange(base, buffer, {format, width, 1, width, offset, false});
  if (buffer.resourceInfo)
    state.set(SurfaceField::QPitch, getArrayPitch(*buffer.resourceInfo) / 4);
  return state;
}

} // namespace

BlitSurfaceDesc queryResultDestinationView(const KernelBuffer& buffer, uint64_t offset, bool is32Bit) {
  return queryResultView(TemplateId::SurfaceStateRender, buffer,
                         is32Bit ? kQueryResult32BitFormat : kQueryResult64BitFormat, 1, offset);
}

BlitSurfaceDesc queryResultRecordView(const KernelBuffer& record) {
  return queryResultView(TemplateId::SurfaceStateSampling, record, kQueryResult64BitFormat, 3, 0);
}

void ensureBlitHeadroom(GpuContextState& gpu, uint32_t stagingBytes) {
  const IndirectStateManager& ism = gpu.indirectState;
  // The sum is 64-bit so that it cannot wrap, and staged bytes count in whole dwords: 5 take 8. An
  // exact fit also flushes.
  const uint64_t vertexNeed = uint64_t(ism.internalVertexUsed) + roundUpTo4(stagingBytes) + kBlitVertexBytes;
  if (measureBlitRoom(gpu) != BlitRoomShortfall::None || vertexNeed >= ism.internalVertexSize)
    flushBatch(gpu);
}

void serialWriteForBlit(GpuContextState& gpu) {
  // The serial advances here even when the command below cannot be reserved or its address cannot
  // be relocated.
  const uint64_t serial = gpu.commandBuffer->commandBuffer().BatchSerial++;
  if (gated(gpu, BlitWorkaround::ComputeStallBeforeSerialWrite) && gpu.hardware.pipelineKind == kPipelineCompute)
    emitPipeControl(gpu, kPipeControlComputeStall);
  PipeControlImage image;
  initPipeControlImage(image);
  image.dwords[1] = (image.dwords[1] & ~kPipeControlAddressSpace) | kSerialWrite |
                    (addressSpaceBit(kSerialWriteUsageKind) << 24);
  image.dwords[4] = uint32_t(serial);
  image.dwords[5] = uint32_t(serial >> 32);
  uint32_t* command = gpu.indirectState.reserveDwords(kPipeControlDwords);
  if (!command)
    return;
  std::memcpy(command, image.dwords, sizeof image.dwords);
  // Dwords 2 and 3 hold the address, so the command must already be in the batch when its
  // relocation is recorded.
  if (!referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, true)) {
    // Without a relocated status buffer the serial is kept but not written.
    command[1] &= ~kPipeControlPostSyncMask;
    command[2] = command[3] = 0;
    return;
  }
  // Reached only when the write is in the batch, so the reload never reads a serial that was not
  // stored.
  if (hasWorkaround(gpu.indirectState.waTable, Workaround::SerialReloadFromMemory))
    emitSerialReadBack(gpu);
}

// The follow-up runs whatever the result is; the value is only passed through.
bool finishBufferBlit(GpuContextState& gpu, bool result) {
  BatchSegment& segment = gpu.indirectState.segment;
  // With a capacity of 32,768, a length of 28,672 already counts as nearly full. The flush then
  // takes the place of all the stalls below.
  segment.nearlyFull = segment.len + kFinishBatchMargin >= segment.capacity;
  if (segment.nearlyFull) {
    flushBatch(gpu);
    return result;
  }
  const bool serialWrite = gated(gpu, BlitWorkaround::SerialFlushForStalls);
  const bool emptyFirst = gated(gpu, BlitWorkaround::EmptyPipeControlBeforeStalls);
  // The order matters: this stall, with its own preceding commands, comes before the second group.
  // With both gates set, two serials are consumed.
  if (gated(gpu, BlitWorkaround::StallBeforeInvalidate)) {
    if (serialWrite)
      serialWriteForBlit(gpu);
    if (emptyFirst)
      emitPipeControl(gpu, kPipeControlEmpty);
    emitPipeControl(gpu, kPreInvalidateStall);
  }
  if (serialWrite)
    serialWriteForBlit(gpu);
  if (gated(gpu, BlitWorkaround::ScoreboardStallBeforeInvalidate))
    emitPipeControl(gpu, kScoreboardStall);
  if (emptyFirst)
    emitPipeControl(gpu, kPipeControlEmpty);
  // Comes last, after the stalls and serial writes, so that later reads fetch the blit's bytes and
  // not stale cache contents.
  emitPipeControl(gpu, kPipeControlReadCachesInvalidate);
  return result;
}

} // namespace qa
