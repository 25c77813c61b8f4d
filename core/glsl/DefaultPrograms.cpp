//===- core/glsl/DefaultPrograms.cpp - The context's fallback programs ----===//
#include "core/glsl/DefaultPrograms.h"

#include "core/context/GlContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/DefaultProgramIr.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/InternalFragmentCompile.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"

#include <cstddef>

namespace qa {
namespace {

constexpr uint8_t kFixedKeyFirstByte = 19;
constexpr uint8_t kFixedKeyBlendStateMask = 254;
// The key is set through named fields, so this check ties the mask to its byte position and stops
// the build if the layout moves.
static_assert(offsetof(FragmentVariantKey, blendStateMask) == 9, "the fixed key's byte 9 is the blend-state mask");
// copyVertexKey writes the key as raw bytes; a smaller struct would be overrun.
static_assert(sizeof(VertexVariantKey) >= kVertexKeyBytes, "the key holds the vertex key image");

using IrBuilder = IntermediateShader *(*)(VxcInterface *compilerInterface);

/// Builds and compiles one default stage under \p key; null when the IR
/// cannot be built or the compile fails. The cache reuses its one variant
/// without comparing keys.
template <typename Cache>
Cache *makeDefaultStage(GlContext *ctx, GpuContextState &gpu, uint8_t stage, IrBuilder build, const void *key) {
  IntermediateShader *ir = build(getShaderPlatformDesc(gpu.indirectState.shaderPlatform));
  if (!ir)
    return nullptr;
  // Without metadata the cache stays null, but control still reaches the release of the IR below,
  // so that failure leaks nothing.
  ShaderMetadata *metadata = internalStageMetadata(stage, *ir);
  Cache *cache = nullptr;
  if (metadata) {
    ShaderStageCompileInfo info;
    // Driver-internal programs keep one variant map for every use.
    initStageCompileInfo(info, ctx, nullptr, metadata, stage, ir, key, 0, 0, nullptr);
    // Set after initStageCompileInfo so that the call cannot overwrite it; -1 means no slot for a
    // default uniform block.
    info.defaultBindingSlot = -1;
    // The cast holds only if the Cache type fits the stage number, so callers must pass a matching
    // pair.
    cache = static_cast<Cache *>(createShaderVariantCache(ctx, info));
    ShaderMetadata::release(metadata);
  }
  // The cache holds its own reference to the IR.
  ir->release();
  if (cache)
    cache->ignoreKey = 1;
  return cache;
}

// Takes a snapshot of the vertex state at the moment of the build. Later state changes do not
// matter, since the finished cache ignores keys.
VertexVariantKey defaultVertexProgramKey(const GpuContextState &gpu) {
  VertexVariantKey key;
  copyVertexKey(gpu, 0, true, reinterpret_cast<uint8_t *>(&key));
  return key;
}

// The slot is taken by reference so that it can be cleared, which makes a second release do
// nothing. The stage is unbound before its cache is destroyed, or the hardware context would keep
// a pointer to freed memory.
void releaseStage(GpuContextState &gpu, void *&slot, const void *bound,
                  void (*unbind)(HardwareContext &, const ShaderVariantCache *)) {
  if (!slot)
    return;
  if (bound == slot)
    unbind(gpu.hardware, nullptr);
  auto *cache = static_cast<ShaderVariantCache *>(slot);
  destroyShaderVariantCache(&gpu, cache);
  slot = nullptr;
}

} // namespace

// Sets two fields and leaves the others as the key's own construction makes them.
FragmentVariantKey defaultFragmentProgramKey() {
  FragmentVariantKey key;
  key.flags = kFixedKeyFirstByte;
  key.blendStateMask = kFixedKeyBlendStateMask;
  return key;
}

// Each slot is tested on its own, so a call after a partial failure retries only what is missing.
// The fragment program comes first, and if it fails the vertex program is not attempted.
bool buildDefaultPrograms(GlContext *ctx) {
  GpuContextState *gpu = draw::gpuState(ctx);
  if (!gpu)
    return false;
  HardwareContext &hw = gpu->hardware;
  if (!hw.defaultFragmentProgram) {
    IntermediateShader *ir = buildDefaultPixelShaderIr(getShaderPlatformDesc(gpu->indirectState.shaderPlatform));
    if (!ir)
      return false;
    FragmentVariantKey key = defaultFragmentProgramKey();
    FragmentShaderVariantCache *cache = compileInternalFragmentShader(ctx, ir, false, key);
    // The cache holds its own reference to the IR.
    ir->release();
    if (!cache)
      return false;
    cache->ignoreKey = 1;
    hw.defaultFragmentProgram = cache;
  }
  if (!hw.defaultVertexProgram) {
    const VertexVariantKey key = defaultVertexProgramKey(*gpu);
    hw.defaultVertexProgram = makeDefaultStage<VertexShaderVariantCache>(ctx, *gpu, kVariantStageVertex,
                                                                         buildPassThroughVertexShaderIr, &key);
  }
  // The fragment program is known to exist here, so the vertex slot alone decides the answer.
  return hw.defaultVertexProgram != nullptr;
}

void bindDefaultPrograms(GlContext *ctx) {
  if (!buildDefaultPrograms(ctx))
    return;
  // No null check is needed: a successful build implies that the GPU state exists.
  HardwareContext &hw = draw::gpuState(ctx)->hardware;
  bindFragmentProgram(hw, static_cast<const ShaderVariantCache *>(hw.defaultFragmentProgram));
  bindVertexProgram(hw, static_cast<const ShaderVariantCache *>(hw.defaultVertexProgram));
}

void releaseDefaultPrograms(GlContext *ctx) {
  GpuContextState *gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  HardwareContext &hw = gpu->hardware;
  // The bound program is passed along so that a program of the application's in that stage stays
  // bound.
  releaseStage(*gpu, hw.defaultFragmentProgram, hw.fragmentProgram, bindFragmentProgram);
  releaseStage(*gpu, hw.defaultVertexProgram, hw.vertexProgram, bindVertexProgram);
}

// The null test on the slot matters: before the defaults are built their pointers are null too,
// and an empty stage slot would otherwise compare equal to them.
bool holdsDefaultProgram(GlContext *ctx, const void *slot) {
  const GpuContextState *gpu = draw::gpuState(ctx);
  return gpu && slot && (slot == gpu->hardware.defaultFragmentProgram || slot == gpu->hardware.defaultVertexProgram);
}

// Calling this on a context that has already built its programs would put them out of reach of
// releaseDefaultPrograms.
void forgetDefaultPrograms(GlContext *ctx) {
  GpuContextState *gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  gpu->hardware.defaultFragmentProgram = nullptr;
  gpu->hardware.defaultVertexProgram = nullptr;
}

} // namespace qa
