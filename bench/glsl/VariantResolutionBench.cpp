// The per-draw cost of finding a stage's variant: a key equal to the
// context's last one (the common draw), and eight keys taken in turn that
// the context has all resolved before (its own map, still no lock).
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/CommandTemplates.h"
#include "hw/BatchSizes.h"
#include "hw/GpuContextState.h"
#include "tests/hw/FakeKernelPort.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

const uint8_t kKernel[64] = {0x5A};

/// A vertex executable whose StageKernelInfo holds a small kernel.
bool compileStandIn(GlContext *, ShaderVariantCache &cache, const NosRecord &, CompiledVariant &variant) {
  ExecutableShader *executable = ExecutableShader::create(nullptr, cache.stage());
  auto *holder = static_cast<uint8_t *>(std::calloc(1, sizeof(void *) + stageOutputBlockSize(cache.stage())));
  auto *info = static_cast<uint8_t *>(std::calloc(1, 1160));
  const uint8_t *kernel = kKernel;
  std::memcpy(info + 688, &kernel, sizeof kernel);
  const uint32_t size = sizeof kKernel;
  std::memcpy(info + 696, &size, sizeof size);
  std::memcpy(holder, &info, sizeof info);
  executable->holder = holder;
  executable->driverBuilt = 1;
  executable->platform.eRenderCoreFamily = CoreFamily(12);
  variant.executable = executable;
  return true;
}

VertexVariantKey clipKey(uint32_t mask) {
  VertexVariantKey key;
  key.flags = VertexKeyFlag::UserClipPlanes;
  key.userClipPlaneMask = mask;
  return key;
}

/// One context on a kernel port that keeps its buffers, and a vertex cache
/// that has resolved \p keys keys.
struct ResolutionBench {
  explicit ResolutionBench(uint32_t keys) {
    initDriverGlobals();
    loadSettings();
    computeCommandBufferSizes();
    buildCommandTemplates();
    hardware = HardwareInfoView{&platform, &sku, &gt, &wa};
    ctx = allocateGlContext();
    gpu = new (ctx->hardwareContextRegion) GpuContextState();
    initGpuContextState(*gpu);
    ready = attachHardwareContext(*gpu, &port, hardware, false);
    metadata = createShaderMetadata(kVariantStageVertex);
    const VertexVariantKey first = clipKey(0);
    ShaderStageCompileInfo info;
    initStageCompileInfo(info, ctx, nullptr, metadata, kVariantStageVertex, nullptr, &first, 1, 0, nullptr);
    info.compileVariant = compileStandIn;
    cache = static_cast<VertexShaderVariantCache *>(createShaderVariantCache(ctx, info));
    ready = ready && cache;
    for (uint32_t k = 0; ready && k < keys; ++k)
      ready = resolveVertexVariant(ctx, *cache, clipKey(k)) != nullptr;
  }
  ~ResolutionBench() {
    ShaderVariantCache *slot = cache;
    if (slot)
      unregisterContextFromCache(*slot, ctx);
    destroyShaderVariantCache(gpu, slot);
    ShaderMetadata::release(metadata);
    destroyHardwareContext(*gpu);
    gpu->~GpuContextState();
    freeGlContext(ctx);
  }

  PLATFORM platform{};
  SkuFeatureTable sku{};
  GtSystemInfo gt{};
  WaTable wa{};
  HardwareInfoView hardware{};
  FakeKernelPort port;
  GlContext *ctx = nullptr;
  GpuContextState *gpu = nullptr;
  ShaderMetadata *metadata = nullptr;
  VertexShaderVariantCache *cache = nullptr;
  bool ready = false;
};

void BM_UnchangedKey(benchmark::State &state) {
  ResolutionBench bench(1);
  if (!bench.ready) {
    state.SkipWithError("the cache could not be set up");
    return;
  }
  const VertexVariantKey key = clipKey(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(resolveVertexVariant(bench.ctx, *bench.cache, key));
}
BENCHMARK(BM_UnchangedKey);

void BM_EightAlternatingKeys(benchmark::State &state) {
  constexpr uint32_t kKeys = 8;
  ResolutionBench bench(kKeys);
  if (!bench.ready) {
    state.SkipWithError("the cache could not be set up");
    return;
  }
  VertexVariantKey keys[kKeys];
  for (uint32_t k = 0; k < kKeys; ++k)
    keys[k] = clipKey(k);
  uint32_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(resolveVertexVariant(bench.ctx, *bench.cache, keys[next]));
    next = (next + 1) % kKeys;
  }
}
BENCHMARK(BM_EightAlternatingKeys);

} // namespace
} // namespace qa
