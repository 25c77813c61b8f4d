//===- bench/compute/ComputeSelectionBench.cpp - Compute variant lookup ----===//
//
// The per-dispatch cost of finding the compute variant: a key equal to the
// context's last one through the hardware context's memo (the common
// dispatch), and four keys taken in turn that the context has all compiled
// before (its own map, still no lock).
//
//===----------------------------------------------------------------------===//

#include "core/draw/ComputeVariantSelection.h"
#include "core/glsl/VariantSelection.h"
#include "tests/support/BareVariantCache.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

const uint8_t kKernel[64] = {0x5A};
/// The compute kernel information record and the fields set in it.
constexpr size_t kComputeInfoBytes = 832;
constexpr size_t kKernelCodeField = 688;
constexpr size_t kKernelSizeField = 696;
constexpr size_t kMaxThreadsField = 700;
constexpr size_t kSimdModeField = 704;
constexpr size_t kGroupSizeField = 708;

void put32(uint8_t *record, size_t offset, uint32_t value) { std::memcpy(record + offset, &value, sizeof value); }

/// A compute executable whose kernel information holds a small SIMD16
/// kernel of 64 invocations without scratch.
bool compileStandIn(GlContext *, ShaderVariantCache &cache, const NosRecord &, CompiledVariant &variant) {
  ExecutableShader *executable = ExecutableShader::create(nullptr, cache.stage());
  auto *holder = static_cast<uint8_t *>(std::calloc(1, sizeof(void *) + stageOutputBlockSize(cache.stage())));
  auto *info = static_cast<uint8_t *>(std::calloc(1, kComputeInfoBytes));
  const uint8_t *kernel = kKernel;
  std::memcpy(info + kKernelCodeField, &kernel, sizeof kernel);
  put32(info, kKernelSizeField, sizeof kKernel);
  put32(info, kMaxThreadsField, 64);
  put32(info, kSimdModeField, 1);
  put32(info, kGroupSizeField, 64);
  std::memcpy(holder, &info, sizeof info);
  executable->holder = holder;
  executable->driverBuilt = 1;
  executable->platform.eRenderCoreFamily = CoreFamily(12);
  variant.executable = executable;
  return true;
}

/// Key \p k of a run: the indirect bit and the texture group's conversion
/// mode of unit 0.
ComputeVariantKey keyOf(uint32_t k) {
  ComputeVariantKey key;
  key.flags = k & 1u;
  if (k > 1) {
    key.flags |= ComputeKeyFlag::TextureGroup;
    key.texture.conversionFlag = 1;
    key.texture.conversionModes[0] = uint8_t(k);
  }
  return key;
}

/// One context on a kernel port that keeps its buffers, and a compute
/// cache that has compiled \p keys keys.
struct SelectionBench : BareVariantCache<ComputeShaderVariantCache> {
  explicit SelectionBench(uint32_t keys) {
    const auto first = keyOf(0);
    ready = open(kVariantStageCompute, &first, compileStandIn);
    for (uint32_t k = 0; ready && k < keys; ++k)
      ready = draw::selectComputeVariant(ctx, *cache, keyOf(k)).status == draw::ComputeSelectionStatus::Selected;
  }
  // Each open() makes the driver's mutexes anew; a benchmark runs several
  // times in one process.
  ~SelectionBench() {
    close();
    destroyDriverMutexes();
  }

  bool ready = false;
};

void BM_ComputeUnchangedKey(benchmark::State &state) {
  SelectionBench bench(1);
  if (!bench.ready) {
    state.SkipWithError("the cache could not be set up");
    return;
  }
  const ComputeVariantKey key = keyOf(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(draw::selectComputeVariant(bench.ctx, *bench.cache, key));
}
BENCHMARK(BM_ComputeUnchangedKey);

void BM_ComputeFourAlternatingKeys(benchmark::State &state) {
  constexpr uint32_t kKeys = 4;
  SelectionBench bench(kKeys);
  if (!bench.ready) {
    state.SkipWithError("the cache could not be set up");
    return;
  }
  ComputeVariantKey keys[kKeys];
  for (uint32_t k = 0; k < kKeys; ++k)
    keys[k] = keyOf(k);
  uint32_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(draw::selectComputeVariant(bench.ctx, *bench.cache, keys[next]));
    next = (next + 1) % kKeys;
  }
}
BENCHMARK(BM_ComputeFourAlternatingKeys);

} // namespace
} // namespace qa
