// The vertex block and the vertex-stage command on a hardware half attached
// to a port that keeps its batches in memory, with the shader compiler's
// side answering at once: a changed key whose variant is the one published
// last, two variants alternating (each draw republishes), and the
// vertex-stage command with its kernel and scratch registrations.
#include "bench/hw/AttachedHardwareHalf.h"
#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/ShaderStageCommands.h"
#include "hw/VertexStageVariants.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

namespace {

/// A vertex variant: the vertex-stage and component-packing commands.
struct Variant : qa::bench::StageVariantImages<9, 5> {
  Variant() {
    std::memcpy(stageCommand, qa::commandTemplate(qa::TemplateId::VertexShaderCommand), sizeof stageCommand);
  }
};

Variant* gVariants[2];
uint32_t gNext = 0;
std::atomic<uint32_t> gCacheMask{0};

bool fetchLast(void*, const void*, qa::StageVariantView& out) {
  out = gVariants[gNext]->view;
  return true;
}
bool select(void*, const void*, qa::StageVariantView& out, bool& newlyCompiled) {
  newlyCompiled = false;
  out = gVariants[gNext]->view;
  return true;
}
qa::VertexCacheFields cacheFields(const void*) { return qa::VertexCacheFields{&gCacheMask, -1, nullptr}; }

/// The attached half with two variants the compiler's side answers with.
struct AttachedHalf : qa::bench::AttachedHardwareHalf {
  Variant variants[2];

  AttachedHalf() {
    gVariants[0] = &variants[0];
    gVariants[1] = &variants[1];
    gNext = 0;
    qa::setVertexStageOps({fetchLast, select, cacheFields});
    gpu.hardware.vertexProgram = &variants;
  }
  ~AttachedHalf() { qa::setVertexStageOps({}); }
};

void BM_VertexBlockKeyEqualToTheLast(benchmark::State& state) {
  AttachedHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::bench::timeSelection(state, half, qa::kPipelineDirtyVertexProgramKey, qa::selectVertexVariant);
}
BENCHMARK(BM_VertexBlockKeyEqualToTheLast);

void BM_VertexBlockTwoVariantsAlternating(benchmark::State& state) {
  AttachedHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::bench::timeSelection(state, half, qa::kPipelineDirtyVertexProgramKey, [](qa::GpuContextState& gpu) {
    gNext ^= 1;
    return qa::selectVertexVariant(gpu);
  });
}
BENCHMARK(BM_VertexBlockTwoVariantsAlternating);

void BM_VertexStageCommandTwoRegistrations(benchmark::State& state) {
  AttachedHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::KernelBuffer kernel{};
  qa::KernelBuffer scratch{};
  Variant& variant = half.variants[0];
  variant.view.kernelBuffer = &kernel;
  variant.view.scratchBuffer = &scratch;
  qa::GpuContextState& gpu = half.gpu;
  gpu.hardware.vertexStage.selected = variant.view;
  const uint32_t start = gpu.indirectState.currentSegment->len;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qa::emitVertexStageState(gpu));
    // Rewind the batch and the port's relocation list, so that neither
    // fills.
    gpu.indirectState.currentSegment->len = start;
    half.port.relocations.clear();
  }
}
BENCHMARK(BM_VertexStageCommandTwoRegistrations);

} // namespace
