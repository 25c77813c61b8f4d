// The fragment block and the optional stages' block on a hardware half
// attached to a port that keeps its batches in memory, with the shader
// compiler's side answering at once: a changed fragment key whose variant
// is the one published last, and the geometry, domain and hull stages of
// the all-stages shape with their keys unchanged.
#include "bench/hw/AttachedHardwareHalf.h"
#include "hw/FragmentStageVariants.h"
#include "hw/GeometryStageVariants.h"
#include "hw/GpuContextState.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

/// A variant's kernel description, output and images.
struct Variant {
  uint32_t stageCommand[12] = {};
  uint32_t secondCommand[4] = {};
  uint64_t urbNeeds[4] = {};
  uint32_t attributeFormats[qa::kFragmentAttributeFormatCount] = {};
  uint8_t kernelInfo[8] = {};
  uint8_t output[8] = {};
  qa::StageVariantView view{};

  Variant() {
    view.backEndOutput = output;
    view.kernelInfo = kernelInfo;
    view.stageCommand = stageCommand;
    view.secondCommand = secondCommand;
    view.urbNeeds = urbNeeds;
  }
};

Variant gVariant;

bool fetchFragment(void*, const void*, qa::FragmentVariantView& out) {
  out = qa::FragmentVariantView{gVariant.view, gVariant.attributeFormats, 0};
  return true;
}
bool selectFragment(void*, const void*, qa::FragmentVariantView& out) {
  out = qa::FragmentVariantView{gVariant.view, gVariant.attributeFormats, 0};
  return true;
}

bool fetchOptional(void*, qa::OptionalStage, const void*, qa::StageVariantView& out) {
  out = gVariant.view;
  return true;
}
bool selectOptional(void*, qa::OptionalStage, const void*, qa::StageVariantView& out) {
  out = gVariant.view;
  return true;
}
qa::OptionalCacheFields optionalFields(const void*) { return qa::OptionalCacheFields{0, -1, nullptr}; }

struct AttachedHalf : qa::bench::AttachedHardwareHalf {
  AttachedHalf() {
    qa::setFragmentStageOps({fetchFragment, selectFragment});
    qa::setOptionalStageOps({fetchOptional, selectOptional, optionalFields});
    qa::HardwareContext& hw = gpu.hardware;
    hw.fragmentProgram = &gVariant;
    hw.geometryProgram = hw.domainProgram = hw.hullProgram = &gVariant;
  }
  ~AttachedHalf() {
    qa::setFragmentStageOps({});
    qa::setOptionalStageOps({});
  }
};

void BM_FragmentBlockKeyEqualToTheLast(benchmark::State& state) {
  AttachedHalf half;
  if (!half.attached) {
    state.SkipWithError("no hardware half");
    return;
  }
  qa::HardwareContext& hw = half.gpu.hardware;
  hw.fragmentStage.kernelInfo = gVariant.kernelInfo;
  for (auto _ : state) {
    hw.dirty.pipelineDirty = qa::kPipelineDirtyFragmentProgramKey;
    benchmark::DoNotOptimize(qa::selectFragmentVariant(half.gpu));
  }
}
BENCHMARK(BM_FragmentBlockKeyEqualToTheLast);

void BM_AllStagesBlockKeysUnchanged(benchmark::State& state) {
  AttachedHalf half;
  if (!half.attached) {
    state.SkipWithError("no hardware half");
    return;
  }
  qa::HardwareContext& hw = half.gpu.hardware;
  for (auto _ : state) {
    hw.dirty.pipelineDirty = 0;
    benchmark::DoNotOptimize(qa::selectOptionalStageVariants(half.gpu, true, true));
  }
}
BENCHMARK(BM_AllStagesBlockKeysUnchanged);

} // namespace
