// A hardware half attached to a port that keeps its batches in memory, for
// the benchmarks of what a draw sends. The port keeps no residency list or
// memory budget of its own: the half gets a kernel's room for its batch.
// With it, the variant a stand-in compiler's side answers with and the
// loop that times one block's selection.
#ifndef QA_BENCH_HW_ATTACHEDHARDWAREHALF_H
#define QA_BENCH_HW_ATTACHEDHARDWAREHALF_H

#include "core/context/Settings.h"
#include "hw/BatchSizes.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/ShaderStageState.h"
#include "tests/hw/FakeKernelPort.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace qa::bench {

struct AttachedHardwareHalf {
  FakeKernelPort port;
  PLATFORM platform{};
  SkuFeatureTable sku{};
  GtSystemInfo gt{};
  WaTable wa{};
  GpuContextState gpu{};
  /// False when the half did not attach; the benchmark skips.
  bool attached = false;

  AttachedHardwareHalf() {
    loadSettings();
    computeCommandBufferSizes();
    buildCommandTemplates();
    initGpuContextState(gpu);
    attached = attachHardwareContext(gpu, &port, HardwareInfoView{&platform, &sku, &gt, &wa}, false);
    port.view.relocationCapacity = 4096;
    port.view.batchApertureLimit = uint64_t(1) << 32;
  }
  ~AttachedHardwareHalf() { destroyHardwareContext(gpu); }

  AttachedHardwareHalf(const AttachedHardwareHalf&) = delete;
  AttachedHardwareHalf& operator=(const AttachedHardwareHalf&) = delete;
};

/// False, with the benchmark skipped, when \p half did not attach.
inline bool attachedOrSkipped(benchmark::State& state, const AttachedHardwareHalf& half) {
  if (!half.attached)
    state.SkipWithError("no hardware half");
  return half.attached;
}

/// Each iteration marks \p pipelineDirty as the draw's pipeline changes
/// and runs the block \p select on \p half.
template <typename Select>
void timeSelection(benchmark::State& state, AttachedHardwareHalf& half, uint32_t pipelineDirty, Select select) {
  for (auto _ : state) {
    half.gpu.hardware.dirty.pipelineDirty = pipelineDirty;
    benchmark::DoNotOptimize(select(half.gpu));
  }
}

/// A variant's stage images (\p StageWords and \p SecondWords dwords),
/// URB needs, kernel description and output, and the view of them the
/// compiler's side answers with.
template <size_t StageWords, size_t SecondWords> struct StageVariantImages {
  uint32_t stageCommand[StageWords] = {};
  uint32_t secondCommand[SecondWords] = {};
  uint64_t urbNeeds[4] = {};
  uint8_t kernelInfo[8] = {};
  uint8_t output[8] = {};
  StageVariantView view{};

  StageVariantImages() {
    view.backEndOutput = output;
    view.kernelInfo = kernelInfo;
    view.stageCommand = stageCommand;
    view.secondCommand = secondCommand;
    view.urbNeeds = urbNeeds;
  }
  // The view points into the images.
  StageVariantImages(const StageVariantImages&) = delete;
  StageVariantImages& operator=(const StageVariantImages&) = delete;
};

} // namespace qa::bench

#endif // QA_BENCH_HW_ATTACHEDHARDWAREHALF_H
