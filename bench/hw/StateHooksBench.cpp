// State hooks on a hardware half's shadow block: single-field hooks (the
// depth function, the cull mode) and the blend hook over eight draw
// buffers, each when the state changes every call and when it does not;
// the viewport, scissor and sample-coverage hooks with unchanged state.
#include "hw/BlendRasterHooks.h"
#include "hw/DepthStencilHooks.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareContextInit.h"
#include "hw/RasterizationHooks.h"
#include "hw/ViewportScissorHooks.h"

#include <benchmark/benchmark.h>

namespace {

// A context that is initialised but never attached: it has a shadow block and no port, so the
// benchmarks measure the hooks' own work on the shadow state and the dirty words. The struct owns
// the block and must not be copied, or two destructors would free it.
struct ShadowOnly {
  qa::GpuContextState gpu{};
  ShadowOnly() {
    qa::initGpuContextState(gpu);
    // The block comes from the aligned allocator as raw memory, so it has to go back through
    // freeAligned16 and not through delete.
    gpu.hardware.shadow = reinterpret_cast<qa::ShadowStateBlock*>(qa::allocateAligned16(sizeof(qa::ShadowStateBlock)));
  }
  ~ShadowOnly() { qa::freeAligned16(gpu.hardware.shadow); }
};

// Depth test, depth writes and a framebuffer with a depth buffer are all on, so two results differ
// in nothing but the depth function.
qa::DepthStencilGlState depthState(uint8_t function) {
  qa::DepthStencilGlState gl{};
  gl.depthFunction = function;
  gl.depthTest = true;
  gl.depthWriteMask = true;
  gl.hasDrawFramebuffer = gl.framebufferHasDepth = true;
  return gl;
}

// Both states are built before the loop, and i alternates 0, 1, 0, 1, so each call brings a
// function other than the one the previous call left in the shadow.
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

// The call ahead of the loop stores the function first, so every timed call finds it already
// there.
void BM_DepthFunctionUnchanged(benchmark::State& state) {
  ShadowOnly half;
  const qa::DepthStencilGlState gl = depthState(qa::CompareLess);
  qa::updateHwDepthFunc(half.gpu, gl);
  for (auto _ : state)
    qa::updateHwDepthFunc(half.gpu, gl);
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.pipelineDirty);
}
BENCHMARK(BM_DepthFunctionUnchanged);

qa::BlendRasterGlState cullState(uint8_t face) {
  qa::BlendRasterGlState gl{};
  gl.cullFaceEnabled = true;
  gl.cullFace = face;
  return gl;
}

// The framebuffer and raster inputs stay constant, which leaves the cull face as the only thing
// that changes. The result is read from fixedFunctionDirty, where the depth and blend benchmarks
// read pipelineDirty.
void BM_CullModeChanging(benchmark::State& state) {
  ShadowOnly half;
  const qa::BlendRasterGlState states[2] = {cullState(qa::CullBack), cullState(qa::CullFront)};
  const qa::DrawFramebufferFacts fb{};
  const qa::RasterGlState raster{};
  unsigned i = 0;
  for (auto _ : state) {
    qa::updateHwCullMode(half.gpu, states[i], fb, raster);
    i ^= 1;
  }
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.fixedFunctionDirty);
}
BENCHMARK(BM_CullModeChanging);

void BM_CullModeUnchanged(benchmark::State& state) {
  ShadowOnly half;
  const qa::BlendRasterGlState gl = cullState(qa::CullBack);
  const qa::DrawFramebufferFacts fb{};
  const qa::RasterGlState raster{};
  qa::updateHwCullMode(half.gpu, gl, fb, raster);
  for (auto _ : state)
    qa::updateHwCullMode(half.gpu, gl, fb, raster);
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.fixedFunctionDirty);
}
BENCHMARK(BM_CullModeUnchanged);

/// Eight draw buffers blending with their own factors.
qa::BlendRasterGlState blendState(uint8_t src, uint8_t dst) {
  // The mask 0xFF has one bit for each of the eight draw buffers. Every target receives the same
  // src and dst pair, used twice in its entry.
  qa::BlendRasterGlState gl{};
  gl.drawBufferCount = 8;
  gl.blendEnableMask = 0xFF;
  for (qa::BlendTargetState& t : gl.targets)
    t = {src, dst, src, dst, qa::EquationAdd, qa::EquationAdd, {1, 1, 1, 1}};
  return gl;
}

// The two states differ in the factors of every target, so each call has eight changed targets to
// process and none it could skip as equal.
void BM_BlendStateEightTargetsChanging(benchmark::State& state) {
  ShadowOnly half;
  const qa::BlendRasterGlState states[2] = {blendState(qa::FactorSrcAlpha, qa::FactorOneMinusSrcAlpha),
                                            blendState(qa::FactorOne, qa::FactorOne)};
  const qa::DrawFramebufferFacts fb{};
  unsigned i = 0;
  for (auto _ : state) {
    qa::updateHwBlendState(half.gpu, states[i], fb);
    i ^= 1;
  }
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.pipelineDirty);
}
BENCHMARK(BM_BlendStateEightTargetsChanging);

// One untimed call stores the eight targets, and the timed calls then pass the identical state
// again.
void BM_BlendStateEightTargetsUnchanged(benchmark::State& state) {
  ShadowOnly half;
  const qa::BlendRasterGlState gl = blendState(qa::FactorSrcAlpha, qa::FactorOneMinusSrcAlpha);
  const qa::DrawFramebufferFacts fb{};
  qa::updateHwBlendState(half.gpu, gl, fb);
  for (auto _ : state)
    qa::updateHwBlendState(half.gpu, gl, fb);
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.pipelineDirty);
}
BENCHMARK(BM_BlendStateEightTargetsUnchanged);

/// One 800 x 600 viewport with a scissor box on the window system's
/// framebuffer.
struct ViewportInputs {
  // Only the first element of each array is given; the others are zero-initialised. The arrays
  // must stay declared ahead of gl, which is built from them and refers to this object's own
  // storage, so a copy would still refer to the original.
  qa::ViewportRect rects[qa::kShadowViewportCount] = {{0, 0, 800, 600}};
  qa::ScissorBox boxes[qa::kShadowViewportCount] = {{10, 20, 30, 40}};
  qa::ViewportGlState gl{rects, boxes, 1, true, false, 800, 600};
};

// The shadow's viewport count is set by hand to 1, the count that the inputs carry, before the
// hook first runs.
void BM_ViewportUnchanged(benchmark::State& state) {
  ShadowOnly half;
  half.gpu.hardware.shadow->viewportCount = 1;
  const ViewportInputs inputs;
  qa::updateHwViewport(half.gpu, inputs.gl);
  for (auto _ : state)
    qa::updateHwViewport(half.gpu, inputs.gl);
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.pipelineDirty);
}
BENCHMARK(BM_ViewportUnchanged);

// The viewport and scissor hooks each run once before timing, in that order, so the loop repeats a
// scissor update whose viewport and box are both settled.
void BM_ScissorUnchanged(benchmark::State& state) {
  ShadowOnly half;
  half.gpu.hardware.shadow->viewportCount = 1;
  const ViewportInputs inputs;
  qa::updateHwViewport(half.gpu, inputs.gl);
  qa::updateHwScissor(half.gpu, inputs.gl);
  for (auto _ : state)
    qa::updateHwScissor(half.gpu, inputs.gl);
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.pipelineDirty);
}
BENCHMARK(BM_ScissorUnchanged);

void BM_SampleCoverageUnchanged(benchmark::State& state) {
  ShadowOnly half;
  qa::RasterGlState gl{};
  gl.multisample = gl.multisampledFramebuffer = gl.sampleCoverage = true;
  gl.sampleCoverageValue = 0.5f;
  qa::updateHwSampleCoverage(half.gpu, gl);
  for (auto _ : state)
    benchmark::DoNotOptimize(qa::updateHwSampleCoverage(half.gpu, gl));
  benchmark::DoNotOptimize(half.gpu.hardware.dirty.fixedFunctionDirty);
}
BENCHMARK(BM_SampleCoverageUnchanged);

} // namespace
