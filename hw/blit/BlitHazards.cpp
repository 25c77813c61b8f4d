//===- hw/blit/BlitHazards.cpp - Cache hazards before an internal blit ----===//
#include "hw/blit/BlitHazards.h"

#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"

#include <cstring>

namespace qa {
namespace {

constexpr WaBit kBlitWorkaroundPositions[uint32_t(BlitWorkaround::Count)] = {
#define BLIT_WORKAROUND(Name, Byte, Bit) WaBit{Byte, Bit},
#include "hw/blit/BlitWorkarounds.def"
};

/// The usage kind of the serial flushes' address-space bit.
constexpr uint32_t kSerialFlushUsageKind = 7;

/// Data-cache flush, write-immediate post-sync and command-streamer stall.
constexpr uint32_t kSerialFlushDword1 =
    kPipeControlDataCacheFlush | kPipeControlWriteImmediate | kPipeControlCommandStreamerStall;

/// Appends a stall or invalidation: as planned, or as the serial flush the
/// workaround puts in its place.
class InvalidationPlan {
public:
  InvalidationPlan(const WaTable* table, bool inCompute, uint32_t addressSpaceBit,
                   BlitPipeControlStep (&steps)[kBlitInvalidationMaxSteps])
      : table(table), inCompute(inCompute), addressSpaceBit(addressSpaceBit), steps(steps) {}

  void plain(uint32_t dword1) { steps[count++] = {dword1, false}; }

  void stallOrSerialFlush(uint32_t dword1) {
    if (!hasBlitWorkaround(table, BlitWorkaround::SerialFlushForStalls)) {
      plain(dword1);
      return;
    }
    if (inCompute && hasBlitWorkaround(table, BlitWorkaround::ComputeStallBeforeSerialWrite))
      plain(kPipeControlComputeStall);
    steps[count++] = {kSerialFlushDword1 | (addressSpaceBit << 24), true};
  }

  bool has(BlitWorkaround w) const { return hasBlitWorkaround(table, w); }
  uint32_t size() const { return count; }

private:
  const WaTable* table;
  bool inCompute;
  uint32_t addressSpaceBit;
  BlitPipeControlStep (&steps)[kBlitInvalidationMaxSteps];
  uint32_t count = 0;
};

/// A pipe control that writes the next serial to the status buffer; without
/// a relocatable status buffer it keeps the serial but writes nothing.
void emitSerialFlush(GpuContextState& gpu, uint32_t dword1) {
  const uint64_t serial = gpu.commandBuffer->commandBuffer().BatchSerial++;
  PipeControlImage image;
  initPipeControlImage(image);
  image.dwords[1] = dword1;
  image.dwords[4] = uint32_t(serial);
  image.dwords[5] = uint32_t(serial >> 32);
  uint32_t* command = gpu.indirectState.reserveDwords(kPipeControlDwords);
  if (!command)
    return;
  std::memcpy(command, image.dwords, sizeof image.dwords);
  if (!referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, true)) {
    command[1] &= ~kPipeControlPostSyncMask;
    command[2] = command[3] = 0;
  }
}

bool newerThan(uint64_t stamp, uint64_t serial) { return stamp > serial; }

} // namespace

bool hasBlitWorkaround(const WaTable* table, BlitWorkaround w) {
  return table && table->has(kBlitWorkaroundPositions[uint32_t(w)]);
}

BlitOperandUse blitOperandUse(const KernelBuffer& buffer, uint32_t slotIndex) {
  const ContextSlot* slot = findContextSlot(buffer, slotIndex);
  if (!slot)
    return {0, 0};
  return {slot->firstMark, slot->lastBatchSerial};
}

BlitHazards blitHazards(const BlitOperandUse& src, const BlitOperandUse& src2, const BlitOperandUse& dst,
                        uint32_t sourceCount, uint64_t serialAtLastSubmit) {
  BlitHazards hazards{};
  hazards.invalidate = newerThan(dst.readStamp, serialAtLastSubmit) ||
                       (sourceCount >= 1 && newerThan(src.readStamp, serialAtLastSubmit)) ||
                       (sourceCount >= 2 && newerThan(src2.readStamp, serialAtLastSubmit));
  hazards.flush = (sourceCount >= 1 && newerThan(src.writeStamp, serialAtLastSubmit)) ||
                  (sourceCount >= 2 && newerThan(src2.writeStamp, serialAtLastSubmit));
  return hazards;
}

uint32_t planBlitInvalidation(const WaTable* table, bool inCompute, uint32_t addressSpaceBit,
                              BlitPipeControlStep (&steps)[kBlitInvalidationMaxSteps]) {
  InvalidationPlan plan(table, inCompute, addressSpaceBit, steps);
  if (plan.has(BlitWorkaround::StallBeforeInvalidate)) {
    if (plan.has(BlitWorkaround::EmptyPipeControlBeforeStalls))
      plan.plain(kPipeControlEmpty);
    plan.stallOrSerialFlush(kBlitStallDword1);
  }
  if (plan.has(BlitWorkaround::ScoreboardStallBeforeInvalidate))
    plan.plain(kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  if (plan.has(BlitWorkaround::EmptyPipeControlBeforeStalls))
    plan.plain(kPipeControlEmpty);
  plan.stallOrSerialFlush(kBlitInvalidateDword1);
  return plan.size();
}

void emitBlitInvalidation(GpuContextState& gpu) {
  BlitPipeControlStep steps[kBlitInvalidationMaxSteps];
  const uint32_t count = planBlitInvalidation(gpu.indirectState.waTable, gpu.hardware.pipelineKind == kPipelineCompute,
                                              addressSpaceBit(kSerialFlushUsageKind), steps);
  for (uint32_t i = 0; i < count; ++i) {
    if (steps[i].writesSerial)
      emitSerialFlush(gpu, steps[i].dword1);
    else
      emitPipeControl(gpu, steps[i].dword1);
  }
}

void emitBlitHazardFlushes(GpuContextState& gpu, const KernelBuffer* src, const KernelBuffer* src2,
                           const KernelBuffer& dst, uint32_t sourceCount) {
  const uint32_t slot = gpu.indirectState.hardwareContextIndex;
  const BlitOperandUse none{0, 0};
  const BlitOperandUse srcUse = sourceCount >= 1 && src ? blitOperandUse(*src, slot) : none;
  const BlitOperandUse src2Use = sourceCount >= 2 && src2 ? blitOperandUse(*src2, slot) : none;
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  const BlitHazards hazards = blitHazards(srcUse, src2Use, blitOperandUse(dst, slot), sourceCount, submitted);
  if (hazards.invalidate)
    emitBlitInvalidation(gpu);
  if (hazards.flush)
    emitCacheFlushWithSerial(gpu);
}

} // namespace qa
