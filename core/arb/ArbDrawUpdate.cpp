// The per-draw update of the effective assembly programs.
#include "core/arb/ArbDrawUpdate.h"

#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/arb/ProgramStateGroup.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/VertexFetch.h"
#include "core/glsl/SamplerBinding.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/VariantSelection.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/StageBinding.h"

#include <GL/glext.h>

namespace qa {

namespace {

constexpr uint32_t kGlslVertexStage = 1u << 0;
constexpr uint32_t kGlslFragmentStage = 1u << 4;
/// What clearing a change mask keeps: bit 10 and bits 25 to 31.
constexpr uint32_t kChangeMaskKeeps = 0xFE000400;
/// Every program state group but bit 10.
constexpr uint32_t kAllStateGroups = 0x1FFFBFF;
/// The groups a position-invariant program's own constants read.
constexpr uint32_t kPositionInvariantGroups =
    ProgramStateGroup::Modelview | ProgramStateGroup::ModelviewProjection | ProgramStateGroup::ClipPlanes;
constexpr uint32_t kEveryDrawAttachment = 0x7FFF;

bool glslSupplies(GlContext* ctx, uint32_t stage) {
  const draw::DrawProgramBinding& binding = draw::drawState(ctx).program;
  return binding.hasProgram && (binding.stageMask & stage);
}

bool fragmentProgramsEnabled(GlContext* ctx) {
  return (draw::derivedState(ctx).programEnableWord & draw::kFragmentProgramArbEnabled) != 0;
}

ArbProgram* effective(GlContext* ctx, uint32_t kind) { return ctx->arbPrograms.effectivePrograms[kind]; }

/// Whether the draw runs the enabled assembly fragment program: a pixel
/// image draw runs the generated program's pixel form instead.
bool assemblyFragmentDrawn(GlContext* ctx) {
  return fragmentProgramsEnabled(ctx) && (draw::derivedState(ctx).fragmentOverride & 0x3) == 0;
}

/// The fragment program the draw binds: the enabled assembly program, else
/// the texture-environment program chosen for fixed-function fragment
/// processing (none when none could be made).
ArbProgram* drawFragmentProgram(GlContext* ctx) {
  return assemblyFragmentDrawn(ctx) ? effective(ctx, kArbFragmentKind)
                                    : draw::derivedState(ctx).fixedFunctionFragmentProgram;
}

/// The lock the fragment program of the draw needs: a generated program
/// is the hardware context's own.
const ObjectNameTable* fragmentUseLock(GlContext* ctx) {
  return assemblyFragmentDrawn(ctx) && arbProgramUseNeedsLock(ctx, kArbFragmentKind) ? ctx->arbProgramTable
                                                                                     : nullptr;
}

/// The lock the draw-time use of a kind's effective program holds while
/// another context may rewrite it.
const ObjectNameTable* useLock(const GlContext* ctx, uint32_t kind) {
  return arbProgramUseNeedsLock(ctx, kind) ? ctx->arbProgramTable : nullptr;
}

/// Unit \p unit's texture for target \p target: the bound texture when it
/// can be sampled with the sampler state in force, else the dummy texture
/// of the target (the integer one for integer data).
void resolveUnitTexture(GlContext* ctx, uint32_t unit, uint32_t target) {
  TextureUnitBinding& binding = ctx->texture.textureUnits[unit];
  binding.samplingTexture = nullptr;
  binding.completeLevelMask[kTextureTargetSlots] = 0;
  TextureObject* texture = target < kTextureTargetSlots ? binding.boundTexture[target] : nullptr;
  if (!texture)
    return;
  uint32_t levels = 0;
  if (updateBufferTextureBinding(ctx, *texture, samplerStateInForce(ctx, unit, *texture), levels)) {
    // The sampler reads the texels: a depth fast clear still held by a
    // level's hierarchical-depth buffer is stored into them first.
    resolveTextureDepthClears(ctx, texture);
    binding.samplingTexture = texture;
    binding.completeLevelMask[kTextureTargetSlots] = levels;
  } else {
    bindDummyTexture(ctx, unit, target);
  }
  if (markTextureInUse(ctx, *texture))
    ctx->texturesMarkedInUse = 1;
}

/// A fragment program compiled for another count of colour draw buffers is
/// compiled again with a fresh compiler; the valid flag falls when that
/// fails.
void recompileForDrawBuffers(GlContext* ctx, ArbFragmentProgram& program) {
  ArbProgramCompiler*& compiler = program.fragmentCompiler;
  if (compiler && compiler->compiledStageProgram()) {
    program.releaseCompiledFragmentProgram(ctx);
    delete compiler;
    GpuContextState* gpu = draw::gpuState(ctx);
    compiler = createArbProgramCompiler(kArbFragmentKind,
                                        gpu ? getShaderPlatformDesc(gpu->indirectState.shaderPlatform) : nullptr);
  }
  if (!compiler || compiler->translateAndCompile(ctx, &program) != kArbCompileOk)
    program.valid = 0;
}

const void*& stageSlot(HardwareContext& hw, uint32_t kind) {
  return kind == kArbVertexKind ? hw.vertexProgram : hw.fragmentProgram;
}

/// Only an application's program can be compiled by another context: the
/// default and generated programs are this context's own.
void noteDrawnProgram(GlContext* ctx, uint32_t kind, const ArbProgram* program) {
  ArbContextState& state = ctx->arbPrograms;
  GpuContextState* gpu = draw::gpuState(ctx);
  const bool shareable = program->name != 0 && gpu;
  state.drawnPrograms[kind] = shareable ? program : nullptr;
  state.drawnCompileCounts[kind] = program->compileCount;
  state.drawnStages[kind] = shareable ? stageSlot(gpu->hardware, kind) : nullptr;
}

/// Empties the hardware context's slot of \p kind and the bookkeeping of
/// what the slot held. A stage a compile destroyed is dropped from the
/// slot first, so that the unbind reads nothing of it.
void emptyStageSlot(HardwareContext& hw, uint32_t kind, bool destroyed) {
  const bool vertex = kind == kArbVertexKind;
  if (destroyed) {
    // Told nothing of the outgoing stage, the bind bookkeeping drops it
    // (its outputs and routing included) without a look at it.
    bindStage(hw, vertex ? BindStage::Vertex : BindStage::Fragment, nullptr, nullptr, nullptr,
              !hw.glesContext && !hw.stageBinds.programPointSize);
    if (vertex) {
      updateUserClipPlaneKeys(hw, hw.clipPlaneEnableMask);
      if (hw.stageBinds.vertexInputsChanged)
        hw.stageBinds.vertexInputsChanged(hw.stageBinds.vertexInputsContext);
    }
  }
  if (vertex)
    bindVertexProgram(hw, nullptr);
  else
    bindFragmentProgram(hw, nullptr);
}

/// Whether the stage this context took from its drawn program of \p kind
/// was destroyed by a compile since (the program is alive: it is bound).
bool drawnStageReplaced(const ArbContextState& state, uint32_t kind) {
  const ArbProgram* program = state.drawnPrograms[kind];
  return program && program->compileCount != state.drawnCompileCounts[kind];
}

/// A compile of the drawn program of \p kind since this context drew with
/// it destroyed the stage program the hardware context still names: the
/// slot is emptied without reading it, and the next draw binds the
/// program again with every parameter. True when that happened.
bool rebindProgramCompiledElsewhere(GlContext* ctx, uint32_t kind) {
  ArbContextState& state = ctx->arbPrograms;
  if (!drawnStageReplaced(state, kind))
    return false;
  HardwareContext& hw = draw::gpuState(ctx)->hardware;
  if (stageSlot(hw, kind) == state.drawnStages[kind])
    emptyStageSlot(hw, kind, true);
  state.drawnPrograms[kind] = nullptr;
  if (kind == kArbVertexKind) {
    ctx->flags |= kFlagWordVertexProgram | kFlagWordLightingAndTransform;
    ctx->raster.vertexProgramStateChanges |= kAllStateGroups;
  } else {
    ctx->flags |= kFlagWordTextureEnvironment | kFlagWordFragmentParameters;
    ctx->raster.fragmentProgramStateChanges |= kAllStateGroups;
  }
  return true;
}

/// Whether the draw must hold the program table's lock: the table is
/// shared, and an application's program is enabled or was drawn with.
bool drawUsesSharedProgram(GlContext* ctx) {
  const ArbContextState& state = ctx->arbPrograms;
  const uint32_t enables = draw::derivedState(ctx).programEnableWord;
  const bool vertex = (enables & draw::kVertexProgramArbEnabled) || state.drawnPrograms[kArbVertexKind];
  const bool fragment = (enables & draw::kFragmentProgramArbEnabled) || state.drawnPrograms[kArbFragmentKind];
  return (vertex && arbProgramUseNeedsLock(ctx, kArbVertexKind)) ||
         (fragment && arbProgramUseNeedsLock(ctx, kArbFragmentKind));
}

} // namespace

ArbProgramDrawLock::ArbProgramDrawLock(GlContext* ctx)
    : shared(drawUsesSharedProgram(ctx)), lock(shared ? ctx->arbProgramTable : nullptr) {
  if (shared)
    for (uint32_t kind = 0; kind < kArbProgramKindCount; ++kind)
      forgot = rebindProgramCompiledElsewhere(ctx, kind) || forgot;
}

void forgetDrawnProgram(GlContext* ctx, uint32_t kind) {
  ArbContextState& state = ctx->arbPrograms;
  if (!state.drawnPrograms[kind])
    return;
  ArbProgramTableLock lock(ctx->arbProgramTable);
  HardwareContext& hw = draw::gpuState(ctx)->hardware;
  if (stageSlot(hw, kind) == state.drawnStages[kind])
    emptyStageSlot(hw, kind, drawnStageReplaced(state, kind));
  state.drawnPrograms[kind] = nullptr;
}

uint32_t arbFragmentDrawBufferCount(GlContext* ctx) {
  const GpuContextState* gpu = draw::gpuState(ctx);
  return gpu ? gpu->hardware.renderTargetCount : ctx->colorBuffer.activeDrawBufferCount;
}

void validateVertexProgramForDraw(GlContext* ctx) {
  if (glslSupplies(ctx, kGlslVertexStage))
    return;
  ArbProgramTableLock lock(useLock(ctx, kArbVertexKind));
  ArbProgram* program = effective(ctx, kArbVertexKind);
  if (!program || !program->valid) {
    draw::unbindAssemblyVertexInputs(ctx);
    return;
  }
  auto* vertex = static_cast<ArbVertexProgram*>(program);
  // The clip distances a position-invariant program writes are compiled
  // for the planes enabled at its compile.
  if (vertex->compiled && vertex->recordedClipPlaneMask != ctx->raster.clipPlaneEnableMask &&
      program->compile(ctx) != kArbCompileOk)
    program->valid = 0;
  if (program->valid) {
    program->bindVertexProgramForDraw(ctx);
    noteDrawnProgram(ctx, kArbVertexKind, program);
  } else {
    draw::unbindAssemblyVertexInputs(ctx);
  }
}

void updateVertexProgramParameters(GlContext* ctx) {
  if (glslSupplies(ctx, kGlslVertexStage))
    return;
  ArbProgramTableLock lock(useLock(ctx, kArbVertexKind));
  uint32_t& changes = ctx->raster.vertexProgramStateChanges;
  ArbProgram* program = effective(ctx, kArbVertexKind);
  if (!program || !program->valid) {
    changes &= kChangeMaskKeeps;
    return;
  }
  const uint32_t m = changes;
  bool upload = (m & program->dependencyMask) != 0;
  if (upload)
    program->refreshStateParameters(ctx, m);
  upload = upload || ((program->optionWord & kArbPositionInvariantOption) && (m & kPositionInvariantGroups)) ||
           (static_cast<ArbVertexProgram*>(program)->pointSizeFlag && (m & ProgramStateGroup::PointSize));
  if (upload && program->uploadVertexConstants(ctx) != 0) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  changes &= kChangeMaskKeeps;
}

void validateFragmentProgramForDraw(GlContext* ctx) {
  // A recompile for the draw buffers takes the shader mutex: it comes
  // before the texture table's.
  ArbProgramTableLock textures(ctx->textureTable);
  if (glslSupplies(ctx, kGlslFragmentStage))
    return;
  ArbProgramTableLock lock(fragmentUseLock(ctx));
  ArbProgram* program = drawFragmentProgram(ctx);
  if (fragmentProgramsEnabled(ctx) || program)
    markDrawAttachmentsInUse(ctx, kEveryDrawAttachment);
  if (!program)
    return;
  auto* fragment = static_cast<ArbFragmentProgram*>(program);
  // A texture deleted while the stage's sampler table still names it asks
  // for the table to be sent again, its records forgotten: a later texture
  // at the same address must not pass for the deleted one.
  foldSamplerTableRequests(ctx);
  for (uint32_t unit = 0; unit < kArbFragmentTextureUnits && unit < kTextureUnitCount; ++unit)
    if (fragment->textureUnits[unit].used)
      resolveUnitTexture(ctx, unit, fragment->textureUnits[unit].targetIndex);
  if (!program->valid) {
    // Only the application's program is an error to draw with.
    bindFallbackFragmentProgram(ctx);
    if (fragmentProgramsEnabled(ctx))
      recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (fragment->recordedDrawBufferCount != arbFragmentDrawBufferCount(ctx))
    recompileForDrawBuffers(ctx, *fragment);
  program->bindFragmentProgramForDraw(ctx);
  noteDrawnProgram(ctx, kArbFragmentKind, program);
}

void updateFragmentProgramParameters(GlContext* ctx) {
  if (glslSupplies(ctx, kGlslFragmentStage))
    return;
  ArbProgramTableLock lock(fragmentUseLock(ctx));
  ArbProgram* program = drawFragmentProgram(ctx);
  if (!program || !program->valid)
    return;
  const uint32_t m = ctx->raster.fragmentProgramStateChanges;
  bool upload = (m & program->dependencyMask) != 0;
  if (upload)
    program->refreshStateParameters(ctx, m);
  const uint64_t slots =
      uint64_t(program->slotWords[kArbSlotParameterCount]) + program->slotWords[kArbSlotSecondCount];
  for (uint64_t i = 0; i < slots && !upload && program->parameterCache; ++i)
    upload = program->parameterCache[i].valid && program->parameterCache[i].changed;
  if (upload && program->uploadFragmentConstants(ctx) != 0)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

} // namespace qa
