// A single-field state hook (the depth function) on a hardware half's
// shadow block: when the state changes every call, and when it does not.
#include "hw/DepthStencilHooks.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareContextInit.h"

#include <benchmark/benchmark.h>

namespace {

struct ShadowOnly {
  qa::GpuContextState gpu{};
  ShadowOnly() {
    qa::initGpuContextState(gpu);
    gpu.hardware.shadow = reinterpret_cast<qa::ShadowStateBlock*>(qa::allocateAligned16(sizeof(qa::ShadowStateBlock)));
  }
  ~ShadowOnly() { qa::freeAligned16(gpu.hardware.shadow); }
};

qa::DepthStencilGlState depthState(uint8_t function) {
  qa::DepthStencilGlState gl{};
  gl.depthFunction = function;
  gl.depthTest = true;
  gl.depthWriteMask = true;
  gl.hasDrawFramebuffer = gl.framebufferHasDepth = true;
  return gl;
}

void BM_DepthFunctionChanging(benchmark::State& state) {
  ShadowOnly half;
  const qa::DepthStencilGlState states[2] = {depthState(qa::CompareLess), depthState(qa::CompareGequal)};
  unsigned i = 0;
  for (auto _ : state) {
    qa::updateHwDepthFunc(half.gpu, states[i]);
    i ^= 1;
  }
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.pipelineDirty);
}
BENCHMARK(BM_DepthFunctionChanging);

void BM_DepthFunctionUnchanged(benchmark::State& state) {
  ShadowOnly half;
  const qa::DepthStencilGlState gl = depthState(qa::CompareLess);
  qa::updateHwDepthFunc(half.gpu, gl);
  for (auto _ : state)
    qa::updateHwDepthFunc(half.gpu, gl);
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.pipelineDirty);
}
BENCHMARK(BM_DepthFunctionUnchanged);

} // namespace
