//===- hw/BatchRestart.cpp - Batch restart and the flushes ----------------===//
#include "hw/BatchProgram.h"

#include "core/context/Settings.h"
#include "hw/BindingTables.h"
#include "hw/BindlessHeaps.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/CommandTemplates.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "hw/SystemKernel.h"
#include "hw/Workarounds.h"

#include <cstring>

namespace qa {
namespace {

// Closes the current batch, submits it and opens the next. restartBatch drives this: it appends
// the closing commands, submits, writes the base state into the new batch, resets per-batch shadow
// records and marks state dirty for the next validation. flushBatch takes that path once GPU work
// has started or when no batch is open; otherwise it keeps the batch and only resets the buffers
// behind it. Code that is about to add commands near the end of the segment flushes first.
constexpr uint32_t kStreamerStop = 0x03000000;
constexpr uint32_t kStreamerStart = 0x03000001;
/// The system routine's save-area pointer.
constexpr uint32_t kSystemSaveAreaHeader = 0x61040001;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

void emitDword(GpuContextState& gpu, uint32_t dword) { emitDwords(gpu, &dword, 1); }

/// A pool command with every field clear: the pool is switched off.
void emitDisabledPool(GpuContextState& gpu, TemplateId id) {
  const uint32_t command[4] = {commandTemplate(id)[0], 0, 0, 0};
  emitDwords(gpu, command, 4);
}

/// The commands that close a batch: the serial-writing flush and
/// invalidate, the resource streamer's stop and the platform's extras.
void emitBatchEnd(GpuContextState& gpu) {
  emitFlushInvalidateSequence(gpu);
  if (gpu.indirectState.resourceStreamer) {
    if (has(gpu, Workaround::G)) {
      emitResourceStreamerSerialStore(gpu);
      emitDword(gpu, kStreamerStop);
    }
    emitDisabledPool(gpu, TemplateId::BindingTablePoolAllocCommand);
    if (has(gpu, Workaround::G)) {
      emitDisabledPool(gpu, TemplateId::GatherPoolAllocCommand);
      emitDisabledPool(gpu, TemplateId::ConstantBufferPoolAllocCommand);
    }
  }
  // This value and the one emitBatchStart writes differ only in bit 9, so the bit is on from the
  // start of a batch until here.
  if (has(gpu, Workaround::H))
    emitRegisterWrite(gpu, kRegisterChickenE184, 0x02000000);
  if (has(gpu, Workaround::I)) {
    const uint32_t* pointer = commandTemplate(TemplateId::ColorCalcPointerCommand);
    // Bit 0 is set in a local copy, so the shared template stays unchanged.
    const uint32_t command[2] = {pointer[0], pointer[1] | 1};
    emitDwords(gpu, command, 2);
    emitPipeControl(gpu, 0x01101000);
  }
}

/// A command of \p header whose dwords 1 and 2 address \p buffer; the
/// command becomes no-ops when the kernel cannot relocate the address.
void emitAddressCommand(GpuContextState& gpu, uint32_t header, GpuResource* buffer, bool write) {
  constexpr uint32_t kDwords = 3;
  uint32_t* command = gpu.indirectState.reserveDwords(kDwords);
  if (!command)
    return;
  command[0] = header;
  command[1] = command[2] = 0;
  // The space is already reserved, so a failed relocation clears the header too instead of leaving
  // a command with a null address.
  if (!referenceBuffer(gpu, command + 1, buffer->kernelBuffer, 0, write))
    std::memset(command, 0, kDwords * 4);
}

/// The debug surface of the system routine for each 3D stage: a buffer
/// surface of \p bytes over \p buffer, written for the GPU, named by
/// entry 0 of a binding table of the stage's own (the draws' tables are
/// left as they are; the draw after a batch start or a dispatch publishes
/// its stages' tables again).
void emitDebugSurfaceBindings(GpuContextState& gpu, GpuResource* buffer, uint32_t bytes) {
  uint32_t state[kSurfaceStateDwords];
  fillRawBufferSurfaceStateWide(state, bytes);
  for (uint32_t stage = 0; stage < kGraphicsHardwareStages; ++stage) {
    // UINT32_MAX reports failure and ends the loop; stages handled before it keep their debug
    // surface. Each stage gets its own copy of the state.
    const uint32_t at = placeSurfaceInBatch(gpu, state, buffer, 0, true);
    if (at == UINT32_MAX)
      return;
    publishStageSurfaceTable(gpu, stage, kSystemDebugSurfaceEntry, at);
  }
}

bool hasBuffer(const GpuResource* resource) { return resource && resource->kernelBuffer; }

/// Points the GPU at the system routine of mid-thread preemption, once the
/// context holds one that has been uploaded.
void emitSystemRoutine(GpuContextState& gpu) {
  if (const SystemKernel* held = gpu.indirectState.systemKernel())
    emitSystemRoutineState(gpu, *held);
}

/// The base state of a new batch.
void emitBatchStart(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  writeNullSurfaceState(gpu);
  if (has(gpu, Workaround::H))
    emitRegisterWrite(gpu, kRegisterChickenE184, 0x02000200);
  // The test is inverted: platforms with this workaround skip both mode writes.
  if (!has(gpu, Workaround::J)) {
    emitRegisterWrite(gpu, kRegisterMode2090, 0x10001000);
    emitRegisterWrite(gpu, kRegisterMode2088, 0x00020002);
  }
  // The count rises before the store is emitted, so a store that reads the counter carries the
  // number of the new batch.
  ++hw.batchCount;
  emitBatchCountStore(gpu);
  if (!hw.skipInitialState) {
    emitInitialPipelineState(gpu);
    hw.dirty.pipelineDirty |= kPipelineDirtyUrbAlloc;
  }
  // The base address comes before the system routine, whose debug surfaces are named by offsets
  // into the surface-state heap.
  emitStateBaseAddress(gpu);
  if (gpu.indirectState.resourceStreamer) {
    if (has(gpu, Workaround::G)) {
      emitResourceStreamerSerialStore(gpu);
      emitDword(gpu, kStreamerStart);
    }
    emitBindingTablePoolAlloc(gpu);
    emitGatherPoolAlloc(gpu);
  } else {
    std::memset(hw.shadow->constantStaging, 0, sizeof(hw.shadow->constantStaging));
  }
  emitSystemRoutine(gpu);
}

void resetOutputSlots(ShadowStateBlock& block) {
  for (OutputSlot& slot : block.outputSlots)
    slot = OutputSlot{-1, 0};
  block.outputSlotByte = 0;
}

void resetStageMarkers(ShadowStateBlock& block) {
  for (StageMarkers& markers : block.markers)
    markers = StageMarkers{-1, -1, {-1, -1}};
}

// Besides answering, a true result marks the segment nearly full. The comparison is strict, so an
// exact fit counts as full: length 4092 with headroom 4 in a capacity of 4096 returns true.
bool batchNearlyFull(IndirectStateManager& ism, uint32_t headroom) {
  if (ism.segment.len + headroom < ism.segment.capacity)
    return false;
  ism.segment.nearlyFull = true;
  return true;
}

} // namespace

void emitSystemRoutineState(GpuContextState& gpu, const SystemKernel& kernel) {
  const SystemKernelInfo info = systemKernelInfo(kernel);
  if (settings().OGL_enableSystemThread == 1) {
    emitRegisterWrite(gpu, kRegisterPreemptionOld, 0x00400040);
    emitRegisterWrite(gpu, kRegisterSystemThread, 0x00000010);
  }
  // Each part of the state has its own condition, so a kernel lacking one buffer still gets the
  // others. The code is referenced for reading, the save area below for writing.
  if (info.code && info.codeSize && hasBuffer(kernel.kernelBuffer))
    emitAddressCommand(gpu, commandTemplate(TemplateId::SystemInstructionPointerCommand)[0], kernel.kernelBuffer,
                       false);
  if (info.wantsSecondBuffer && hasBuffer(kernel.saveAreaBuffer))
    emitAddressCommand(gpu, kSystemSaveAreaHeader, kernel.saveAreaBuffer, true);
  if (info.debugSurfaceSize && hasBuffer(kernel.dataBuffer))
    emitDebugSurfaceBindings(gpu, kernel.dataBuffer, info.debugSurfaceSize);
}

void markBatchStartDirty(GpuContextState& gpu) { setBatchStartDirty(gpu.hardware.dirty); }

// Returns the result of submitBatch, but false if no batch is open afterwards or the shadow state
// is absent. A failed submission does not by itself stop the setup of the new batch.
bool restartBatch(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  HardwareContext& hw = gpu.hardware;
  const BindlessBatchHooks& bindless = gpu.hardware.bindlessHooks;
  if (ism.batchOpen() && hw.shadow) {
    emitBatchEnd(gpu);
    // The closing commands are already in place here, and this is the hook's last chance to act
    // before the batch is submitted.
    if (bindless.beforeSubmit)
      bindless.beforeSubmit(bindless.owner);
  }
  const bool submitted = ism.submitBatch();
  if (!ism.batchOpen() || !hw.shadow)
    return false;
  emitBatchStart(gpu);
  if (bindless.afterStart)
    bindless.afterStart(bindless.owner);
  resetOutputSlots(*hw.shadow);
  if (hw.skipInitialState)
    resetStageMarkers(*hw.shadow);
  hw.shadow->fragmentConstantCount = 0;
  hw.vertexBufferFlushDone = true;
  // Tells markNewBatchDirty whether a hardware context preserves state between batches. Having no
  // command buffer counts as not preserved.
  const bool kernelKeepsState = gpu.commandBuffer && gpu.commandBuffer->commandBuffer().hardwareContext;
  markNewBatchDirty(hw, kernelKeepsState);
  // Taken after the base state is emitted, so the recorded length covers it; anything the next
  // hook emits lies beyond the mark.
  hw.batchStartLength = ism.currentSegment->len;
  if (bindless.afterRestart)
    bindless.afterRestart(bindless.owner);
  return submitted;
}

bool flushBatch(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  if (ism.gpuWorkStarted || !ism.batchOpen())
    return restartBatch(gpu);
  // All the resets run whatever the others return, since the two results are combined only at the
  // end.
  const bool heaps = ism.resetStateBuffers();
  ism.resetSurfaceStateBuffer();
  const bool vertices = ism.discardInternalVertexBuffer();
  if (gpu.commandBuffer)
    noopBatchHook(gpu.commandBuffer->commandBuffer());
  return vertices && heaps;
}

// The result is that of the validation; the outcome of the flush is dropped.
uint32_t flushAndRevalidateDraw(GpuContextState& gpu) {
  flushBatch(gpu);
  return validateDraw(gpu, gpu.hardware.savedDrawMode);
}

void flushCachesOrBatch(GpuContextState& gpu) {
  // When room is short, flushing the batch replaces the cache commands below, and
  // lastFlushedSerial is not updated here.
  if (batchNearlyFull(gpu.indirectState, kBatchFlushHeadroom)) {
    flushBatch(gpu);
    return;
  }
  emitPipeControl(gpu, 0x01101021);
  emitFlushInvalidateWorkarounds(gpu, false);
  emitPipeControl(gpu, 0x01000404);
  if (has(gpu, Workaround::SerialReadBack))
    emitSerialWriteNoStall(gpu);
  CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  cb.lastFlushedSerial = cb.BatchSerial;
}

void emitVfStatistics(GpuContextState& gpu, bool enable) {
  constexpr uint32_t kStatisticsCommandBytes = 4;
  // Flushing before the command is emitted places it in the batch that stays open.
  if (batchNearlyFull(gpu.indirectState, kStatisticsCommandBytes))
    flushBatch(gpu);
  emitDword(gpu, commandTemplate(TemplateId::VertexFetchStatisticsCommand)[0] | (enable ? 1 : 0));
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow)
    return;
  struct Mirror {
    uint32_t* dword;
    uint32_t bit;
    uint64_t dirty;
  };
  // These three shadow dwords carry the same switch as the command above and must agree with it.
  const Mirror mirrors[] = {
      {&hw.shadow->clipState[1], 1u << 10, kPipelineDirtyClip},
      {&hw.shadow->setupState[1], 1u << 10, kPipelineDirtySetup},
      {&hw.shadow->pixelDispatch[1], 1u << 31, kPipelineDirtyPixelDispatch},
  };
  for (const Mirror& m : mirrors) {
    // Only a dword that really changes is marked dirty. Disabling turns 0x00000401 into 0x00000001
    // in the clip state, while a second disable finds nothing to do.
    const uint32_t next = enable ? *m.dword | m.bit : *m.dword & ~m.bit;
    if (next == *m.dword)
      continue;
    *m.dword = next;
    hw.dirty.pipelineDirty |= m.dirty;
  }
}

} // namespace qa
