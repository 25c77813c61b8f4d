// The draw validator on a hardware half attached to a port that keeps its
// batches in memory: a draw with nothing dirty, and one whose only dirty
// state is the primitive-restart command.
#include "bench/hw/AttachedHardwareHalf.h"
#include "hw/BatchProgram.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"

#include <benchmark/benchmark.h>

namespace {

/// The attached half after a first validation, which sends everything;
/// the benchmarks start after it.
struct AttachedHalf : qa::bench::AttachedHardwareHalf {
  AttachedHalf() { attached = attached && qa::validateDraw(gpu, qa::kTopologyTriangleList) == 1; }
};

void BM_ValidateDrawNothingDirty(benchmark::State& state) {
  AttachedHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(qa::validateDraw(half.gpu, qa::kTopologyTriangleList));
}
BENCHMARK(BM_ValidateDrawNothingDirty);

void BM_ValidateDrawPrimitiveRestartDirty(benchmark::State& state) {
  AttachedHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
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
