// The draw validator on a hardware half attached to a port that keeps its
// batches in memory: a draw with nothing dirty, and one whose only dirty
// state is the primitive-restart command.
#include "core/context/Settings.h"
#include "hw/BatchProgram.h"
#include "hw/BatchSizes.h"
#include "hw/CommandTemplates.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"
#include "tests/hw/FakeKernelPort.h"

#include <benchmark/benchmark.h>

namespace {

struct AttachedHalf {
  qa::FakeKernelPort port;
  qa::PLATFORM platform{};
  qa::SkuFeatureTable sku{};
  qa::GtSystemInfo gt{};
  qa::WaTable wa{};
  qa::GpuContextState gpu{};
  bool attached = false;

  AttachedHalf() {
    qa::loadSettings();
    qa::computeCommandBufferSizes();
    qa::buildCommandTemplates();
    qa::initGpuContextState(gpu);
    attached = qa::attachHardwareContext(gpu, &port, qa::HardwareInfoView{&platform, &sku, &gt, &wa}, false);
    // The port keeps no residency list or memory budget of its own: give
    // the batch a kernel's room.
    port.view.relocationCapacity = 4096;
    port.view.batchApertureLimit = uint64_t(1) << 32;
    // The first validation sends everything; the benchmarks start after it.
    attached = attached && qa::validateDraw(gpu, qa::kTopologyTriangleList) == 1;
  }
  ~AttachedHalf() { qa::destroyHardwareContext(gpu); }
};

void BM_ValidateDrawNothingDirty(benchmark::State& state) {
  AttachedHalf half;
  if (!half.attached) {
    state.SkipWithError("no hardware half");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(qa::validateDraw(half.gpu, qa::kTopologyTriangleList));
}
BENCHMARK(BM_ValidateDrawNothingDirty);

void BM_ValidateDrawPrimitiveRestartDirty(benchmark::State& state) {
  AttachedHalf half;
  if (!half.attached) {
    state.SkipWithError("no hardware half");
    return;
  }
  qa::GpuContextState& gpu = half.gpu;
  const uint32_t start = gpu.indirectState.currentSegment->len;
  uint32_t completed = 0;
  for (auto _ : state) {
    gpu.hardware.dirty.fixedFunctionDirty |= qa::kFixedFunctionDirtyVertexFetch;
    completed += qa::validateDraw(gpu, qa::kTopologyTriangleList);
    // Rewind what the validation appended, so that the batch never fills.
    gpu.indirectState.currentSegment->len = start;
  }
  if (completed != state.iterations())
    state.SkipWithError("a validation did not complete");
}
BENCHMARK(BM_ValidateDrawPrimitiveRestartDirty);

} // namespace
