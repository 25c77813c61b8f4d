// The push-constant, gather and pixel-stage blocks on a hardware half
// attached to a port that keeps its batches in memory: one stage's push
// constants with eight entries in the offset form, a compact CPU gather of
// 64 components from two buffers in the partial form with one slot
// changed, and the pixel-shader command with its three kernel and scratch
// registrations.
#include "bench/hw/AttachedHardwareHalf.h"
#include "hw/ConstantGathers.h"
#include "hw/PixelStageCommands.h"
#include "hw/StagePushConstants.h"
#include "hw/Workarounds.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

/// Rewinds the batch, the dynamic-state heap and the port's relocation
/// list, so that none fills.
struct Rewind {
  qa::bench::AttachedHardwareHalf& half;
  uint32_t batch;
  uint32_t heap;
  explicit Rewind(qa::bench::AttachedHardwareHalf& half)
      : half(half), batch(half.gpu.indirectState.currentSegment->len),
        heap(half.gpu.indirectState.dynamicState.used) {}
  void operator()() {
    half.gpu.indirectState.currentSegment->len = batch;
    half.gpu.indirectState.dynamicState.used = heap;
    half.port.relocations.clear();
  }
};

/// Attaches the half and sets the constant-delivery flags of OGL_cb2cr 2
/// without the resource streamer; false, the benchmark skipped, when the
/// half could not attach.
bool attachedWithDelivery(benchmark::State& state, qa::bench::AttachedHardwareHalf& half) {
  if (!qa::bench::attachedOrSkipped(state, half))
    return false;
  qa::constantDeliveryFlags(2, 0, half.gpu.indirectState.constantDelivery);
  return true;
}

void BM_VertexPushConstantsEightEntriesOffsetForm(benchmark::State& state) {
  qa::bench::AttachedHardwareHalf half;
  if (!attachedWithDelivery(state, half))
    return;
  qa::GpuContextState& gpu = half.gpu;
  qa::HardwareContext& hw = gpu.hardware;
  // Two clip-plane entries and the draw parameters before five staging
  // entries.
  hw.pushConstantInputs.vertexFlags = qa::kVertexClipPlaneEntries | qa::kVertexDrawParameterEntry;
  hw.pushConstantInputs.clipPlaneEntryCount = 2;
  hw.vertexStage.driverEntryCount = 3;
  hw.vertexStage.stagingCount = 5;
  Rewind rewind(half);
  for (auto _ : state) {
    hw.dirty.pipelineDirty = qa::kPipelineDirtyVertexConstants;
    benchmark::DoNotOptimize(qa::emitStagePushConstants(gpu, false, false));
    rewind();
  }
}
BENCHMARK(BM_VertexPushConstantsEightEntriesOffsetForm);

void BM_CompactGatherPartialOneSlotChanged(benchmark::State& state) {
  qa::bench::AttachedHardwareHalf half;
  if (!attachedWithDelivery(state, half))
    return;
  qa::GpuContextState& gpu = half.gpu;
  qa::HardwareContext& hw = gpu.hardware;
  qa::KernelBuffer* buffers[2] = {half.port.createPersistentBuffer(4096, 0, qa::PersistentBufferRole::State, 0),
                                  half.port.createPersistentBuffer(4096, 0, qa::PersistentBufferRole::State, 0)};
  // Sixteen whole registers of each slot: 64 components from two buffers.
  std::vector<uint8_t> table;
  for (uint32_t slot = 0; slot < 2; ++slot) {
    hw.shadow->uniformBufferSlots[0][slot] = qa::UniformBufferSlot{buffers[slot], 256, 1024, 4096};
    for (uint32_t reg = 0; reg < 8; ++reg)
      table.insert(table.end(), {uint8_t(slot | 0xF0), uint8_t(reg)});
  }
  uint8_t kernelInfo[8] = {};
  qa::StageVariantView& v = hw.vertexStage.selected;
  v.backEndOutput = kernelInfo;
  v.kernelInfo = kernelInfo;
  v.gatherEntries = table.data();
  v.gatherEntryCount = uint32_t(table.size() / 2);
  v.gatherBindingMask = 0x3;
  hw.shadow->changedSlots[0].buffers = 0x2;
  for (auto _ : state) {
    hw.dirty.pipelineDirty = qa::kPipelineDirtyVertexSurfaces;
    qa::gatherStageConstants(gpu, false, false);
    benchmark::DoNotOptimize(hw.constantStaging[0]);
  }
}
BENCHMARK(BM_CompactGatherPartialOneSlotChanged);

void BM_PixelShaderCommandWithRegistrations(benchmark::State& state) {
  qa::bench::AttachedHardwareHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::GpuContextState& gpu = half.gpu;
  qa::HardwareContext& hw = gpu.hardware;
  qa::KernelBuffer kernel{};
  qa::KernelBuffer scratch{};
  uint32_t image[12] = {0x7820000A, 0x40};
  image[6] = 0x7Fu << 23 | 7u;
  image[8] = 0x240;
  image[10] = 0x440;
  uint8_t output[8] = {};
  qa::FragmentStageState& fs = hw.fragmentStage;
  fs.selected = qa::StageVariantView{};
  fs.selected.backEndOutput = output;
  fs.selected.stageCommand = image;
  fs.selected.kernelBuffer = &kernel;
  fs.selected.scratchBuffer = &scratch;
  Rewind rewind(half);
  for (auto _ : state) {
    hw.dirty.pipelineDirty = qa::kPipelineDirtyBlendDerived;
    qa::emitPixelStageCommands(gpu);
    rewind();
  }
}
BENCHMARK(BM_PixelShaderCommandWithRegistrations);

} // namespace
