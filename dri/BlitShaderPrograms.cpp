// The programs of the blit shader library.
#include "dri/BlitShaderPrograms.h"
#include "dri/BlitTemplateSource.h"

#include "core/context/GlContext.h"
#include "core/glsl/InternalFragmentCompile.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantKeys.h"
#include "core/queries/QueryManager.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/InternalShaderIr.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "hw/GpuContextState.h"
#include "hw/blit/BlitShaderTemplates.h"

#include <new>

namespace qa {
namespace {

constexpr uint8_t kPixelStage = 4;

/// Flags word of the blit key: bits 0, 1 and 4; bit 20 brings in the
/// texture-conversion group.
constexpr uint64_t kBlitKeyFlags = 0x13;
constexpr uint64_t kBlitKeyTextureGroup = uint64_t(1) << 20;
constexpr uint8_t kBlitKeyBlendStateMask = 0xFE;
/// Bit 1 of the third stage-flag byte of the extra-key id's module.
constexpr uint8_t kExtraKeyStageFlag = 1u << 1;

/// The context's hardware half; null for a context without one.
GpuContextState* hardwareOf(GlContext* ctx) {
  if (!ctx || !ctx->kernelDevice || !ctx->commandBuffer)
    return nullptr;
  auto* gpu = std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  return gpu->hardware.shadow ? gpu : nullptr;
}

/// The id's module as the stage's intermediate shader; null when the id
/// has no template or it does not build.
IntermediateShader* buildIntermediateShader(GlContext* ctx, GpuContextState& gpu, uint32_t id) {
  InternalShaderTemplate source;
  if (!blitShaderTemplate(id, blitTimestampFactor(ctx), source))
    return nullptr;
  ShaderIrHandle* handle =
      buildInternalShaderIr(getShaderPlatformDesc(gpu.indirectState.shaderPlatform), blitTemplateSource(source));
  if (!handle)
    return nullptr;
  if (id == kBlitShaderIdWithExtraKey)
    handle->module->stageFlags[2] |= kExtraKeyStageFlag;
  auto* shader = new (std::nothrow) IntermediateShader(kPixelStage, handle, 1);
  if (!shader)
    destroyInternalShaderIr(handle);
  return shader;
}

bool buildProgram(GlContext* ctx, uint32_t id, BlitShaderSlot& slot) {
  GpuContextState* gpu = hardwareOf(ctx);
  if (!gpu)
    return false;
  IntermediateShader* ir = buildIntermediateShader(ctx, *gpu, id);
  if (!ir)
    return false;
  FragmentVariantKey key = blitShaderKey(id);
  FragmentShaderVariantCache* cache = compileInternalFragmentShader(ctx, ir, false, key);
  // The cache holds its own reference to the IR.
  ir->release();
  if (!cache)
    return false;
  // The cache was made with its variant for the key compiled; its output
  // must be the back end's pixel-stage output with a kernel record.
  const uint8_t* output = cache->currentBackEndOutput;
  const uint8_t* pixelOutput = output ? stageKernelInfoOf(output) : nullptr;
  if (!pixelOutput) {
    ShaderVariantCache* owned = cache;
    destroyShaderVariantCache(nullptr, owned);
    return false;
  }
  slot.variantCache = cache;
  slot.stageOutputFields = const_cast<uint8_t*>(output + sizeof(void*));
  slot.pixelShaderOutput.store(const_cast<uint8_t*>(pixelOutput), std::memory_order_release);
  return true;
}

// Screen teardown runs without a context: the cache's GPU buffers go back
// without a command buffer.
void releaseProgram(BlitShaderSlot& slot) {
  ShaderVariantCache* cache = static_cast<ShaderVariantCache*>(slot.variantCache);
  destroyShaderVariantCache(nullptr, cache);
}

} // namespace

const BlitShaderProgramOps kBlitShaderPrograms = {buildProgram, releaseProgram};

FragmentVariantKey blitShaderKey(uint32_t id) {
  FragmentVariantKey key;
  key.flags = kBlitKeyFlags;
  key.blendStateMask = kBlitKeyBlendStateMask;
  if (id == kBlitShaderIdWithExtraKey) {
    key.flags |= kBlitKeyTextureGroup;
    key.texture.conversionFlag = 1;
    key.texture.conversionModes[0] = 1;
  }
  return key;
}

uint64_t blitTimestampFactor(GlContext* ctx) { return scaleGpuTimestamp(ctx, 1); }

} // namespace qa
