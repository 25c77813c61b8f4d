// The per-draw cost of finding a stage's variant: a key equal to the
// context's last one (the common draw), and eight keys taken in turn that
// the context has all resolved before (its own map, still no lock).
#include "core/glsl/VariantSelection.h"
#include "tests/support/BareVariantCache.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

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
struct ResolutionBench : BareVariantCache<VertexShaderVariantCache> {
  explicit ResolutionBench(uint32_t keys) {
    const auto first = clipKey(0);
    ready = open(kVariantStageVertex, &first, compileStandIn);
    for (uint32_t k = 0; ready && k < keys; ++k)
      ready = resolveVertexVariant(ctx, *cache, clipKey(k)) != nullptr;
  }
  // Each open() makes the driver's mutexes anew; a benchmark runs several
  // times in one process.
  ~ResolutionBench() {
    close();
    destroyDriverMutexes();
  }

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
