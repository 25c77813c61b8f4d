//===- hw/ComputePipelineSwitch.cpp - Entering the compute pipeline -------===//
#include "hw/ComputePipelineSwitch.h"

#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/L3Configuration.h"
#include "hw/PipeControl.h"
#include "hw/UrbConfiguration.h"
#include "hw/Workarounds.h"

namespace qa {
namespace {

// Emits the command sequence that makes the compute pipeline current, and sets up the compute
// fields of a hardware context. enterComputePipeline() makes room in the batch, records the new
// pipeline kind, then flushes, stops the resource streamer if it is in use, selects the pipeline,
// repartitions the L3 cache and emits the base addresses. Several commands start from the template
// store, with their fields changed in local copies, so the templates stay as they are.
constexpr uint32_t kRenderTargetFlushWithStall = 0x01101000;
constexpr uint32_t kStreamerStop = 0x03000000;
constexpr uint32_t kLowBits = 0xFFF;
constexpr uint32_t kPoolEnable = 1u << 11;
/// The media front end's dword 3: 0x40 plus this value of the L3 layout
/// type shifted left by 8.
constexpr uint32_t kMediaFrontEndBase = 0x40;
constexpr uint8_t kMediaFrontEndL3Value[8] = {1, 1, 1, 1, 1, 1, 1, 1};

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

/// A pool command switched off: its enable clear, nothing but the
/// template's cache-control bits.
void emitDisabledPool(GpuContextState& gpu, TemplateId id) {
  const uint32_t* image = commandTemplate(id);
  // The enable, bit 11, lies inside the low 12 bits, so it needs its own mask: an image dword of
  // 0x804 is sent as 0x004.
  const uint32_t command[4] = {image[0], image[1] & kLowBits & ~kPoolEnable, 0, image[3] & kLowBits};
  emitDwords(gpu, command, 4);
}

/// The resource streamer's serial store and stop, then its three pools off.
void stopResourceStreamer(GpuContextState& gpu) {
  emitResourceStreamerSerialStore(gpu);
  emitDwords(gpu, &kStreamerStop, 1);
  emitDisabledPool(gpu, TemplateId::BindingTablePoolAllocCommand);
  emitDisabledPool(gpu, TemplateId::GatherPoolAllocCommand);
  emitDisabledPool(gpu, TemplateId::ConstantBufferPoolAllocCommand);
}

void emitMediaFrontEnd(GpuContextState& gpu) {
  const uint32_t layout = gpu.hardware.shadow->l3LayoutType;
  // A layout of 8 or more falls back to entry 0. With a table value of 1, dword 3 becomes 0x40 |
  // 0x100 = 0x140.
  const uint32_t l3Value = layout < 8 ? kMediaFrontEndL3Value[layout] : kMediaFrontEndL3Value[0];
  const uint32_t command[9] = {commandTemplate(TemplateId::MediaFrontEndCommand)[0], 0, 0,
                               kMediaFrontEndBase | l3Value << 8, 0, 0x000001DF, 0, 0, 0};
  emitDwords(gpu, command, 9);
}

/// The L3 partition of the compute pipeline, through the shadow block's
/// register-write image.
void emitComputeL3Partition(GpuContextState& gpu) {
  ShadowStateBlock& block = *gpu.hardware.shadow;
  const uint32_t registerLowBits = commandTemplate(TemplateId::LoadRegisterImmCommand)[1] & 3;
  // Dword 0 is sent as the shadow block holds it, so it must already contain the command header.
  block.registerWrite[1] = kRegisterL3Control | registerLowBits;
  block.registerWrite[2] = computeL3RegisterValue(processComputeL3Layout());
  emitDwords(gpu, block.registerWrite, 3);
}

/// The workaround that asks for the tessellation rendezvous.
constexpr WaBit kRendezvousWorkaround{0xB4, 2};
constexpr uint32_t kRendezvousGroupsPerSubslice = 32;

uint32_t enabledSubslices(const PlatformCapabilities& capabilities) {
  uint32_t count = 0;
  for (const auto& slice : capabilities.subsliceEus)
    for (uint8_t eus : slice)
      count += eus != 0 ? 1 : 0;
  return count;
}

} // namespace

void markComputeStateDirty(ComputeHardwareState& compute) {
  compute.dirty = kComputeDirtyAll;
  compute.dirtyWord = kComputeDirtyWordAll;
  ComputeBindingRecord& record = compute.binding;
  record.textureMask = 0xFFFFFFFFu;
  record.bufferMask = 0xFFFFFFFFu;
  record.storageMask = 0xFFFFFFFFu;
  record.indirectBufferChanged = 1;
}

void initComputeHardwareState(GpuContextState& gpu) {
  ComputeHardwareState& compute = gpu.hardware.compute;
  markComputeStateDirty(compute);
  compute.kernel = nullptr;
  const WaTable* table = gpu.indirectState.waTable;
  const uint32_t subslices = enabledSubslices(gpu.hardware.capabilities);
  // Stays off without a workaround table, and also when no subslice is counted, where the group
  // count would be 0. Three enabled subslices give 32 * 3 = 96 groups.
  compute.rendezvousEnabled = table && table->has(kRendezvousWorkaround) && subslices != 0 ? 1 : 0;
  compute.rendezvousGroupCount = compute.rendezvousEnabled ? kRendezvousGroupsPerSubslice * subslices : 0;
}

void enterComputePipeline(GpuContextState& gpu, bool force) {
  HardwareContext& hw = gpu.hardware;
  // Without a shadow block even force does nothing, since the L3 step writes through that pointer.
  if (!hw.shadow || (!force && hw.pipelineKind == kPipelineCompute))
    return;
  BatchSegment& segment = gpu.indirectState.segment;
  // Comes before the first emission and before pipelineKind changes, so the flush still runs under
  // the old pipeline kind. Having exactly the headroom left already triggers it.
  if (segment.len + kBatchFlushHeadroom >= segment.capacity) {
    segment.nearlyFull = true;
    flushBatch(gpu);
  }
  // From here the serial writes take the compute pipeline's prologue.
  hw.pipelineKind = kPipelineCompute;
  emitFlushInvalidateSequence(gpu);
  const uint32_t* pointer = commandTemplate(TemplateId::ColorCalcPointerCommand);
  // Clears bit 0 in a copy, so the template keeps its value for other users.
  const uint32_t colorCalc[2] = {pointer[0], pointer[1] & ~1u};
  emitDwords(gpu, colorCalc, 2);
  emitPipeControl(gpu, kRenderTargetFlushWithStall);
  if (gpu.indirectState.resourceStreamer)
    stopResourceStreamer(gpu);
  emitDwords(gpu, commandTemplate(TemplateId::PipelineSelectCommandCompute), 1);
  if (has(gpu, Workaround::O))
    emitMediaFrontEnd(gpu);
  // The stall goes ahead of the L3 change so that earlier work has drained when the partition
  // moves.
  emitPipeControl(gpu, kPipeControlStall);
  emitComputeL3Partition(gpu);
  emitStateBaseAddress(gpu);
  emitBindlessBaseAddress(gpu);
}

} // namespace qa
