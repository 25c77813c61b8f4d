// Surface-state encoding as every draw that rebinds surfaces runs it: a
// sampled mip-mapped 2D array texture, a compressed render target with a
// fast-clear colour, the cached sampling state of a render surface, and
// the per-draw render-target state of a tracked surface (binding type 8),
// reused from its cache and, beside it, rebuilt on every call.
#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/SurfaceLookup.h"
#include "hw/SurfaceStates.h"
#include "bench/support/InstructionCounter.h"
#include "core/context/Settings.h"
#include "tests/memory/LayoutTestSupport.h"
#include "tests/support/StateBlocks.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

constexpr PixelFormatFields kFormat = {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 330, 5, 5};

/// A laid-out resource behind a GPU resource, and the encoders' inputs;
/// the memory library's context lives as long as the resource.
struct Surface {
  explicit Surface(HvqResourceDesc desc) : info(test::create(desc)) {
    buildCommandTemplates();
    buffer.resourceInfo = info.get();
    resource.kernelBuffer = &buffer;
    manager.waTable = &wa;
    surfRes.format = &kFormat;
    surfRes.binding.primary = &resource;
  }

  test::InstalledContext context{12};
  test::InfoPtr info;
  KernelBuffer buffer{};
  LinearBufferResource resource;
  WaTable wa{};
  IndirectStateManager manager{};
  SurfRes surfRes;
};

HvqResourceDesc arrayDesc() {
  HvqResourceDesc d = test::textureDesc(Resource2D, test::fmt::R32, 256, 256, {HvqFlag::tiledTall});
  d.maxLod = 8;
  d.arraySize = 6;
  return d;
}

void BM_SampledMipmappedArray(benchmark::State& state) {
  Surface surface(arrayDesc());
  AuxSurfaceDesc desc;
  surface.surfRes.describeAux(&surface.resource, desc);
  SurfaceSubresource sub{};
  sub.level = 1;
  sub.layered = 1;
  sub.firstLayer = 2;
  sub.layerCountMinusOne = 3;
  SurfaceState out;
  for (auto _ : state) {
    encodeSurfaceState(surface.manager, true, kSurfaceModeSampling, desc, &sub, nullptr, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SampledMipmappedArray);

void BM_CompressedRenderTargetWithClear(benchmark::State& state) {
  loadSettings();
  Surface surface(test::textureDesc(Resource2D, test::fmt::R32, 1920, 1080, {HvqFlag::tiledTall}));
  surface.surfRes.auxAllocation = &surface.resource;
  surface.surfRes.auxKind = 2;
  surface.surfRes.path = 3;
  surface.surfRes.clearValue = FastClearValue{{0x3F800000u, 0, 0, 0x3F800000u}, 0, 0};
  AuxSurfaceDesc desc;
  surface.surfRes.describeAux(&surface.resource, desc);
  SurfaceState out;
  for (auto _ : state) {
    encodeSurfaceState(surface.manager, true, kSurfaceModeRender, desc, nullptr, nullptr, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CompressedRenderTargetWithClear);

void BM_CachedRenderSurfaceSamplingState(benchmark::State& state) {
  loadSettings();
  Surface surface(test::textureDesc(Resource2D, test::fmt::R32, 512, 512, {HvqFlag::tiledTall}));
  RenderSurfaceFields render{};
  render.surfRes = &surface.surfRes;
  test::StateBlocks blocks;
  blocks.give(render);
  const SurfaceAccessContext ctx{&surface.manager, 0, 0};
  SurfaceState out;
  getRenderbufferSurfaceByKind(ctx, render, 1, nullptr, out);
  for (auto _ : state) {
    benchmark::DoNotOptimize(getRenderbufferSurfaceByKind(ctx, render, 1, nullptr, out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CachedRenderSurfaceSamplingState);

/// Binding type 8 with an unchanged tracking and sRGB-write state; the
/// argument is OGL_surfResHwStateCacheEnableMask (2 cached, 1 rebuilt).
void BM_RenderTargetStateOfTrackedSurface(benchmark::State& state) {
  loadSettings();
  settings().OGL_surfResHwStateCacheEnableMask = uint32_t(state.range(0));
  Surface surface(test::textureDesc(Resource2D, test::fmt::R32, 1920, 1080, {HvqFlag::tiledTall}));
  surface.surfRes.renewGeneration();
  RenderSurfaceFields render{};
  render.surfRes = &surface.surfRes;
  test::StateBlocks blocks;
  blocks.give(render);
  const SurfaceAccessContext ctx{&surface.manager, 0, 0};
  SurfaceState out;
  auto step = [&] { return buildSurfaceState(render.stateBlock, ctx, ctx.srgbWrite, 8, render, nullptr, out); };
  step();
  for (auto _ : state) {
    benchmark::DoNotOptimize(step());
    benchmark::DoNotOptimize(out);
  }
  bench::reportInstructions(state, "instructions/call", [&] { benchmark::DoNotOptimize(step()); });
  loadSettings();
}
BENCHMARK(BM_RenderTargetStateOfTrackedSurface)->Arg(2)->Arg(1);

} // namespace
