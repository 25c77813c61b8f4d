// The draw-time upload of a stage's 256-byte default uniform block into the
// stage's upload pool: after one uniform changed (the reservation fits in
// the pool's buffer, which is taken again once full), and with nothing
// changed; and the six per-draw operations of a stage with nothing
// changed. The pool's buffers come from a kernel port that keeps them in
// memory.
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResourcePool.h"
#include "hw/ShadowStateBlock.h"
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
    // The draw path finds the hardware half through these; nothing here
    // reads them further.
    ctx->kernelDevice = reinterpret_cast<KernelDevice*>(&port);
    ctx->commandBuffer = reinterpret_cast<CommandBuffer*>(&port);
    gpu.hardware.shadow = &shadowBlock;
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
    gpu.hardware.shadow = nullptr;
    ctx->kernelDevice = nullptr;
    ctx->commandBuffer = nullptr;
    gpu.commandBuffer = nullptr;
    gpu.indirectState.port = nullptr;
    freeGlContext(ctx);
  }
  PoolAndStage(const PoolAndStage&) = delete;
  PoolAndStage& operator=(const PoolAndStage&) = delete;

  FakeKernelPort port;
  ShadowStateBlock shadowBlock{};
  GpuResourcePool pool{};
  alignas(64) uint32_t shadow[kBlockBytes / 4] = {};
  HardwareProgram stage;
  StageDrawState drawState;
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
    benchmark::DoNotOptimize(fixture.stage.uploadDefaultUniformBlock(fixture.ctx, fixture.drawState));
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
  fixture.stage.uploadDefaultUniformBlock(fixture.ctx, fixture.drawState);
  for (auto _ : state)
    benchmark::DoNotOptimize(fixture.stage.uploadDefaultUniformBlock(fixture.ctx, fixture.drawState));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DefaultBlockUploadUnchanged);

// The six per-draw operations of one stage, their flag bits set, with
// nothing changed since the last draw: the block uploaded, the bindings
// made, no subroutine uniforms, no texture driver uniforms.
void StageOperationsNothingChanged(benchmark::State& state) {
  PoolAndStage fixture;
  ProgramUniformStorage* storage = fixture.ctx ? createProgramUniformStorage(fixture.ctx) : nullptr;
  if (!storage) {
    state.SkipWithError("no context");
    return;
  }
  GlContext* ctx = fixture.ctx;
  ctx->flags |= kFlagWordTextureState | kFlagWordSamplerTextureBinding | kFlagWordHandleTables |
                kFlagWordImageBindings | kFlagWordBlockBindings;
  HardwareProgram& stage = fixture.stage;
  StageDrawState& drawState = fixture.drawState;
  fixture.stage.defaultBlockDirty = 1;
  stage.uploadDefaultUniformBlock(ctx, drawState);
  stage.flushStorageBufferBindings(ctx, drawState);
  stage.flushAtomicCounterBindings(ctx, *storage, drawState);
  for (auto _ : state) {
    bool ready = stage.updateTextureUnitUniforms(ctx);
    ready = stage.uploadDefaultUniformBlock(ctx, drawState) && ready;
    ready = stage.bindUniformBuffers(ctx, *storage) && ready;
    stage.uploadSubroutineTable(ctx, *storage);
    ready = stage.flushStorageBufferBindings(ctx, drawState) && ready;
    ready = stage.flushAtomicCounterBindings(ctx, *storage, drawState) && ready;
    benchmark::DoNotOptimize(ready);
  }
  state.SetItemsProcessed(state.iterations());
  destroyProgramUniformStorage(storage);
}
BENCHMARK(StageOperationsNothingChanged);

} // namespace
} // namespace qa
