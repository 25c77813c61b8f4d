// The per-unit sampler binding of a draw-time texture pass: a unit whose
// texture and parameters did not change, and one whose parameter stamp
// was renewed (the pair is encoded again and copied into the slot).
#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/SamplerStates.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace qa {
namespace {

uint32_t stampCounter = 1000;
uint32_t nextStamp() { return ++stampCounter; }

struct EncodeSource {
  SamplerEncodingInputs inputs;
};

void encodeInputs(const void* source, uint32_t state[4], uint32_t border[4]) {
  encodeSamplerState(static_cast<const EncodeSource*>(source)->inputs, state);
  for (uint32_t i = 0; i < 4; ++i)
    border[i] = 0;
}

/// A hardware half with only its shadow block, and one texture bound to
/// fragment unit 0 once.
struct SamplerBindBench {
  SamplerBindBench() : gpu(new GpuContextState()), shadow(new ShadowStateBlock()) {
    buildCommandTemplates();
    gpu->hardware.shadow = shadow.get();
    gpu->indirectState.waTable = &wa;
    source.inputs.minFilter = 5;
    source.inputs.magFilter = 1;
    source.inputs.wrap[0] = source.inputs.wrap[1] = source.inputs.wrap[2] = 1;
    source.inputs.maxAnisotropy = 4.0f;
    source.inputs.maxLod = 14.0f;
    source.inputs.shape = SamplerTargetShape::TwoDimensional;
    request.texture = &texture;
    request.nextStamp = nextStamp;
    request.srgbDecode = 1;
    request.encode = encodeInputs;
    request.encodeSource = &source;
    buildSamplerState(*gpu, kHardwareStageFragment, 0, request);
  }

  WaTable wa{};
  std::unique_ptr<GpuContextState> gpu;
  std::unique_ptr<ShadowStateBlock> shadow;
  TextureHardwareState texture{};
  EncodeSource source{};
  SamplerBindRequest request{};
};

void BM_BuildSamplerStateUnchanged(benchmark::State& state) {
  SamplerBindBench bench;
  for (auto _ : state) {
    buildSamplerState(*bench.gpu, kHardwareStageFragment, 0, bench.request);
    benchmark::DoNotOptimize(bench.gpu->hardware.dirty.pipelineDirty);
  }
}
BENCHMARK(BM_BuildSamplerStateUnchanged);

void BM_BuildSamplerStateRenewedStamp(benchmark::State& state) {
  SamplerBindBench bench;
  uint32_t next = 100;
  for (auto _ : state) {
    bench.request.parameterStamp = next++;
    buildSamplerState(*bench.gpu, kHardwareStageFragment, 0, bench.request);
    benchmark::DoNotOptimize(bench.shadow->samplers[4].samplers[0][0]);
  }
}
BENCHMARK(BM_BuildSamplerStateRenewedStamp);

} // namespace
} // namespace qa
