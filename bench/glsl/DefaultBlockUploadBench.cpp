// The draw-time upload of a stage's 256-byte default uniform block into the
// stage's upload pool: after one uniform changed (the reservation fits in
// the pool's buffer, which is taken again once full), and with nothing
// changed. The pool's buffers come from a kernel port that keeps them in
// memory.
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResourcePool.h"
#include "tests/hw/FakeKernelPort.h"

#include <benchmark/benchmark.h>

namespace qa {
namespace {

constexpr uint32_t kBlockBytes = 256;

/// A bare context whose vertex pool draws its buffers from a fake port,
/// and a vertex stage with a 256-byte block in memory.
class PoolAndStage {
public:
  PoolAndStage() {
    ctx = allocateGlContext();
    if (!ctx)
      return;
    GpuContextState& gpu = gpuStateOf(ctx);
    gpu.commandBuffer = &port;
    gpu.indirectState.port = &port;
    pool.init();
    gpu.hardware.pools[0] = &pool;
    stage.stage = 0;
    stage.memorySlotBytes = kBlockBytes;
    stage.defaultBlockShadow = reinterpret_cast<uint8_t*>(shadow);
    ctx->flags = kFlagWordStageConstants | kFlagWordComputeStageConstants;
  }
  ~PoolAndStage() {
    stage.defaultBlockShadow = nullptr;
    if (!ctx)
      return;
    pool.releaseAll(port);
    GpuContextState& gpu = gpuStateOf(ctx);
    gpu.hardware.pools[0] = nullptr;
    gpu.commandBuffer = nullptr;
    gpu.indirectState.port = nullptr;
    freeGlContext(ctx);
  }
  PoolAndStage(const PoolAndStage&) = delete;
  PoolAndStage& operator=(const PoolAndStage&) = delete;

  FakeKernelPort port;
  GpuResourcePool pool{};
  alignas(64) uint32_t shadow[kBlockBytes / 4] = {};
  HardwareProgram stage;
  GlContext* ctx = nullptr;
};

void DefaultBlockUploadAfterOneChange(benchmark::State& state) {
  PoolAndStage fixture;
  if (!fixture.ctx) {
    state.SkipWithError("no context");
    return;
  }
  for (auto _ : state) {
    ++fixture.shadow[0];
    fixture.stage.defaultBlockDirty = 1;
    benchmark::DoNotOptimize(fixture.stage.uploadDefaultUniformBlock(fixture.ctx));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DefaultBlockUploadAfterOneChange);

void DefaultBlockUploadUnchanged(benchmark::State& state) {
  PoolAndStage fixture;
  if (!fixture.ctx) {
    state.SkipWithError("no context");
    return;
  }
  fixture.stage.defaultBlockDirty = 1;
  fixture.stage.uploadDefaultUniformBlock(fixture.ctx);
  for (auto _ : state)
    benchmark::DoNotOptimize(fixture.stage.uploadDefaultUniformBlock(fixture.ctx));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DefaultBlockUploadUnchanged);

} // namespace
} // namespace qa
