// The per-draw upload of a stage's default uniform block: the shadow the
// uniform setters write goes into the stage's upload pool of the hardware
// context when it changed, or when the pool moved to another buffer since
// the last upload, so that the block survives the pool's turn; the range
// it went to is bound at the block's buffer slot of the stage.
#include "core/context/ContextFlagWord.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/UniformStore.h"
#include "hw/BindingTables.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResourcePool.h"

namespace qa {
namespace {

/// Uploads are made in granules of this many bytes.
constexpr uint32_t kUploadGranule = 64;

/// The upload pool of \p stage (VS, TCS, TES, GS, FS, CS) in \p ctx's
/// hardware context; null without one.
GpuResourcePool* stagePool(GlContext* ctx, uint32_t stage, GpuContextState*& gpu) {
  gpu = draw::gpuState(ctx);
  return gpu && stage < kResourcePoolCount ? gpu->hardware.pools[stage] : nullptr;
}

/// The buffer slot of \p stage's default block: the one the uniform store
/// in use gives it, else the one of the stage's own store; -1 for none.
int32_t defaultBlockSlot(const GpuContextState& gpu, const ProgramUniformsImpl* own, uint32_t stage) {
  const auto* inUse = static_cast<const ProgramUniformsImpl*>(gpu.hardware.currentUniformStore);
  const int32_t slot = inUse && stage < ProgramUniformsImpl::kStageCount ? inUse->getDefaultBlockStageSlot(stage) : -1;
  if (slot != -1 || !own || stage >= ProgramUniformsImpl::kStageCount)
    return slot;
  return own->getDefaultBlockStageSlot(stage);
}

} // namespace

bool HardwareProgram::uploadDefaultUniformBlock(GlContext* ctx, StageDrawState& state) {
  if (!(ctx->flags & kUniformDataChangedFlags))
    return true;
  // With constant promotion on, a stage without its block still draws
  // (its uniforms live in registers); without, it does not.
  const bool softAnswer = ctx->resolvedSettings.cb2cr != 0;
  GpuContextState* gpu = nullptr;
  GpuResourcePool* pool = stagePool(ctx, stage, gpu);
  if (!pool)
    return softAnswer;
  if (memorySlotBytes == 0) {
    takeDirtyByte(defaultBlockDirty);
    return true;
  }
  if (takeDirtyByte(defaultBlockDirty))
    shadowChanges.fetch_add(1, std::memory_order_relaxed);
  if (state.shadowChanges != shadowChanges.load(std::memory_order_relaxed) || state.ring != pool ||
      state.ringGeneration != pool->generation) {
    if (!writeDefaultBlock(ctx, *gpu, *pool, state))
      return softAnswer;
  }
  const int32_t slot = defaultBlockSlot(*gpu, uniformStore, stage);
  if (slot >= 0 && hardwareStage <= kHardwareStageCompute)
    writeStageBufferSurfaceEntry(*gpu, hardwareStage, pool->surfaceImage, state.ringOffset, pool->current, 0,
                                 uint32_t(slot), pool->capacity);
  return true;
}

bool HardwareProgram::writeDefaultBlock(GlContext* ctx, GpuContextState& gpu, GpuResourcePool& pool,
                                        StageDrawState& state) {
  const uint32_t changes = shadowChanges.load(std::memory_order_relaxed);
  const uint32_t reserved = (memorySlotBytes + kUploadGranule - 1) / kUploadGranule * kUploadGranule;
  if (pool.reserve(gpu, reserved) != 0 || pool.write(memorySlotBytes, defaultBlockShadow) != 0) {
    // The shadow stays dirty, so the next draw tries again instead of
    // reading a block that never went out.
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    defaultBlockDirty = 1;
    ctx->flags |= kUniformDataChangedFlags;
    return false;
  }
  state.ringOffset = pool.writeOffset;
  state.ringGeneration = pool.generation;
  state.ring = &pool;
  state.shadowChanges = changes;
  return true;
}

} // namespace qa
