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

/// A variant of any of the stages, with the fragment stage's attribute
/// formats.
struct Variant : qa::bench::StageVariantImages<12, 4> {
  uint32_t attributeFormats[qa::kFragmentAttributeFormatCount] = {};
};

Variant gVariant;

/// The fragment view of the variant: its images and attribute formats,
/// every other value empty.
qa::FragmentVariantView fragmentView() {
  qa::FragmentVariantView view{};
  view.variant = gVariant.view;
  view.attributeFormats = gVariant.attributeFormats;
  return view;
}

bool fetchFragment(void*, const void*, qa::FragmentVariantView& out) {
  out = fragmentView();
  return true;
}
bool selectFragment(void*, const void*, qa::FragmentVariantView& out) {
  out = fragmentView();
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
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  half.gpu.hardware.fragmentStage.kernelInfo = gVariant.kernelInfo;
  qa::bench::timeSelection(state, half, qa::kPipelineDirtyFragmentProgramKey, qa::selectFragmentVariant);
}
BENCHMARK(BM_FragmentBlockKeyEqualToTheLast);

void BM_AllStagesBlockKeysUnchanged(benchmark::State& state) {
  AttachedHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::bench::timeSelection(state, half, 0, [](qa::GpuContextState& gpu) {
    return qa::selectOptionalStageVariants(gpu, true, true);
  });
}
BENCHMARK(BM_AllStagesBlockKeysUnchanged);

} // namespace
