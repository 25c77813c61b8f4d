//===- core/glsl/InternalFragmentCompile.cpp - Driver fragment programs ---===//
#include "core/glsl/InternalFragmentCompile.h"

#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"

namespace qa {
namespace {

static_assert(sizeof(FragmentVariantKey) >= kFragmentKeyBytes, "the key holds the fragment key image");

/// What the operations below reach through the routine's opaque context.
struct InternalCompile {
  GlContext *ctx;
  IntermediateShader *ir;
  /// The compile info the cache was made from, kept until its shared
  /// record is dropped.
  ShaderStageCompileInfo info;
};

void *createFragmentMetadata(void *context) {
  return internalStageMetadata(kVariantStageFragment, *static_cast<InternalCompile *>(context)->ir);
}

uint8_t metadataFlags(const void *metadata) {
  return packedFlagByte(*static_cast<const ShaderMetadata *>(metadata), 4);
}

void releaseMetadata(void *metadata) { ShaderMetadata::release(static_cast<ShaderMetadata *>(metadata)); }

// The IR is already the stage's intermediate shader: the compile holds one
// more reference on it for its duration.
void *createIntermediateShader(void *, void *ir) {
  auto *shader = static_cast<IntermediateShader *>(ir);
  shader->addRef();
  return shader;
}

void releaseIntermediateShader(void *shader) { static_cast<IntermediateShader *>(shader)->release(); }

void *createVariantCache(void *context, void *metadata, void *shader, const uint8_t *key, void **compileInfoShared) {
  auto &compile = *static_cast<InternalCompile *>(context);
  ShaderStageCompileInfo &info = compile.info;
  // Driver-internal programs keep one variant map for every use.
  initStageCompileInfo(info, compile.ctx, nullptr, static_cast<ShaderMetadata *>(metadata), kVariantStageFragment,
                       static_cast<IntermediateShader *>(shader), key, 0, 0, nullptr);
  info.defaultBindingSlot = -1;
  *compileInfoShared = info.serialisedIr ? &info.serialisedIr : nullptr;
  return createShaderVariantCache(compile.ctx, info);
}

void releaseCompileInfoShared(void *shared) { static_cast<SerialisedIr *>(shared)->reset(); }

constexpr InternalFragmentCompileOps kShaderObjectOps = {
    createFragmentMetadata, metadataFlags,      releaseMetadata,         createIntermediateShader,
    releaseIntermediateShader, createVariantCache, releaseCompileInfoShared,
};

/// What a filled key reads of the context besides the images.
StageKeyLinkInputs fragmentKeyInputs(const GlContext *ctx, const GpuContextState &gpu) {
  StageKeyLinkInputs inputs{};
  inputs.stageMask = StageMaskFragment;
  inputs.sampleShading = (ctx->raster.enables & CapSampleShading) != 0;
  inputs.minSampleShading = ctx->hints.minSampleShading;
  // The render-target state's same-as-first mask, as the hooks keep it.
  inputs.contextKeyByte = gpu.hardware.stageKeys.fragment[FragmentKeyImage::BlendStateMask];
  return inputs;
}

} // namespace

ShaderMetadata *internalStageMetadata(uint8_t stage, const IntermediateShader &ir) {
  ShaderMetadata *metadata = createShaderMetadata(stage);
  if (!metadata)
    return nullptr;
  ShaderMetadataImpl &impl = metadata->impl();
  impl.mPackedFlags |= PackedFlag::InternalStage;
  if (ir.getHandle() && ir.getHandle()->module)
    buildShaderDeclInfo(*ir.getHandle()->module, stage, impl.mInputDeclInfo, impl.mOutputDeclInfo);
  return metadata;
}

FragmentShaderVariantCache *compileInternalFragmentShader(GlContext *ctx, IntermediateShader *ir, bool fillKey,
                                                          FragmentVariantKey &key) {
  const GpuContextState &gpu = gpuStateOf(ctx);
  InternalCompile compile{ctx, ir, {}};
  void *cache = nullptr;
  compileInternalFragmentProgram(gpu, kShaderObjectOps, &compile, ir, fillKey, fragmentKeyInputs(ctx, gpu),
                                 reinterpret_cast<uint8_t *>(&key), &cache);
  return static_cast<FragmentShaderVariantCache *>(cache);
}

} // namespace qa
