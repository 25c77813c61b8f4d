// Draw-time derived state.
#include "core/draw/DerivedState.h"

#include "core/arb/ArbDrawUpdate.h"
#include "core/arb/FixedFunctionDerivedState.h"
#include "core/arb/FixedFunctionLighting.h"
#include "core/arb/FixedFunctionProgramSelection.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawProgramBinding.h"
#include "core/draw/DrawState.h"
#include "core/draw/HandleUniformRefresh.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/MatrixStacks.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/VertexFetch.h"
#include "core/glsl/BuiltInStateUniforms.h"
#include "core/glsl/ProgramManager.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>

namespace qa::draw {
namespace {

/// Compatibility-profile enum values the core header lacks.
constexpr GLenum kGlRenderMode = 0x1C00;
constexpr GLenum kGlSeparateSpecularColor = 0x81FA;
constexpr GLenum kGlPoint = 0x1B00;

constexpr uint32_t kStageVertex = 1u << 0;
constexpr uint32_t kStageFragment = 1u << 4;
constexpr uint32_t kGraphicsStages = 0x1F;
constexpr uint32_t kFragmentParameterKeeps = 0xFE000400;
constexpr uint32_t kFragmentStageBit24 = 1u << 24;
constexpr uint64_t kTextureStateFlags = kFlagWordTextureState | kFlagWordComputeTextureState;
constexpr uint32_t kTextureMatrixCount = 8;
constexpr int32_t kBackLeftSlot = 1;
constexpr int32_t kFrontLeftSlot = 0;
constexpr int32_t kMultisampleColorSlotIndex = 14;
/// Every bit of a stage's 16-bit metadata flag word.
constexpr uint16_t kAllMetadataFlags = 0xFFFF;

const DrawProgramBinding& program(GlContext* ctx) { return drawState(ctx).program; }

uint32_t currentStages(GlContext* ctx) {
  const DrawProgramBinding& p = program(ctx);
  return p.hasProgram ? p.stageMask : 0;
}

bool programHasVertexStage(GlContext* ctx) { return currentStages(ctx) & kStageVertex; }
bool programHasFragmentStage(GlContext* ctx) { return currentStages(ctx) & kStageFragment; }
bool vertexProgramArbEnabled(GlContext* ctx) { return derivedState(ctx).programEnableWord & kVertexProgramArbEnabled; }
bool fragmentProgramArbEnabled(GlContext* ctx) { return program(ctx).fragmentProgramEnabled; }

void updateHw(GlContext* ctx, HwStateUpdate image) {
  if (gpuState(ctx) && hardwareContextOps().updateHwState)
    hardwareContextOps().updateHwState(ctx, image, 0);
}

/// Drops the flag-word bits outside \p keeps. The compute bits are not a
/// draw's to take: those dropped wait for the next dispatch, which
/// refreshes the compute stage from them, outside the flag word, so that
/// later draws do not find them and validate again.
void keepFlags(GlContext* ctx, uint64_t keeps) {
  derivedState(ctx).computeFlagsOwed |= ctx->flags & ~keeps & ctx->computeGateMask;
  ctx->flags &= keeps;
}

/// Only the compatibility profile and OpenGL ES 1 have a fixed-function
/// pipeline for generated programs to stand in for.
bool hasFixedFunctionPipeline(const GlContext* ctx) {
  return !ctx->version.deprecatedRemoved && !ctx->version.gles2OrLater;
}

uint32_t modeFor(GlContext* ctx) {
  if (ctx->renderMode != kGlRenderMode)
    return kModeMixed;
  const uint32_t stages = currentStages(ctx);
  const bool vertex = stages & kStageVertex, fragment = stages & kStageFragment;
  if (!vertex && !fragment)
    return vertexProgramArbEnabled(ctx) || fragmentProgramArbEnabled(ctx) ? kModeMixed : kModeFixedFunction;
  return vertex && fragment ? kModeGlslVertexAndFragment : kModeMixed;
}

// --- Matrices (column-major 4x4) ---

void multiply(const float* a, const float* b, float* out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k)
        sum += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = sum;
    }
}

void transpose(const float* in, float* out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      out[r * 4 + c] = in[c * 4 + r];
}

/// Entry layout: 0 the matrix, 1 its inverse, 2 its transpose, 3 the
/// transpose of the inverse.
/// A singular matrix keeps the inverse transpose it had, and the inverse
/// follows it.
void deriveInverse(MatrixStackEntry& entry) {
  invertMatrix(entry.matrices[3].m, entry.matrices[0].m, entry.matrices[0].flags);
  transpose(entry.matrices[3].m, entry.matrices[1].m);
  transpose(entry.matrices[0].m, entry.matrices[2].m);
  entry.matrices[1].flags = entry.matrices[2].flags = kMatrixTypeProjective;
}

MatrixStackEntry* top(MatrixStack& stack) { return stack.top; }

void validateModelview(GlContext* ctx, DerivedState& derived) {
  MatrixStackEntry* modelview = top(ctx->matrixStacks.modelview);
  if (!modelview)
    return;
  deriveInverse(*modelview);
  derived.vertexParameterDirty = ~0u;
  derived.matrixParameterDirty[0] = derived.matrixParameterDirty[1] = ~0u;
  ctx->flags |= kFlagWordLightsOrModelview | kFlagWordModelviewOrProjection;
  const float* inverse = modelview->matrices[1].m;
  const float length = std::sqrt(inverse[2] * inverse[2] + inverse[6] * inverse[6] + inverse[10] * inverse[10]);
  derived.normalRescale = length != 0 ? 1.0f / length : 1.0f;
}

void validateProduct(GlContext* ctx, DerivedState& derived) {
  MatrixStackEntry* modelview = top(ctx->matrixStacks.modelview);
  MatrixStackEntry* projection = top(ctx->matrixStacks.projection);
  if (!modelview || !projection)
    return;
  MatrixStackEntry& product = derived.modelviewProjection;
  multiply(projection->matrices[0].m, modelview->matrices[0].m, product.matrices[0].m);
  product.matrices[0].flags = projection->matrices[0].flags | modelview->matrices[0].flags;
  deriveInverse(product);
  // Assembly programs read the product from the internal stack's entry.
  if (MatrixStackEntry* internal = top(ctx->matrixStacks.internal))
    *internal = product;
}

void validateTextureMatrices(GlContext* ctx, DerivedState& derived) {
  uint32_t& dirty = ctx->matrixStacks.dirtyBits;
  for (uint32_t i = 0; i < kTextureMatrixCount; ++i) {
    MatrixStackEntry* entry = top(ctx->matrixStacks.texture[i]);
    if (!entry)
      continue;
    if (dirty & (1u << (kMatrixTextureShift + i))) {
      deriveInverse(*entry);
      ctx->flags |= kFlagWordVertexInputs | kFlagWordTexgenState;
      derived.textureUnitChangeMask |= 1u << (21 + i);
      dirty &= ~(1u << (kMatrixTextureShift + i));
    }
  }
}

// Assembly programs read every form of the program matrices.
void validateProgramMatrices(GlContext* ctx) {
  uint32_t& dirty = ctx->matrixStacks.dirtyBits;
  for (uint32_t i = 0; i < kProgramMatrixStackCount; ++i) {
    const uint32_t bit = 1u << (kMatrixProgramShift + i);
    if (!(dirty & bit))
      continue;
    if (MatrixStackEntry* entry = top(ctx->matrixStacks.program[i]))
      deriveInverse(*entry);
    dirty &= ~bit;
  }
}

/// The inputs are derived again from the units' changes, which are then
/// all taken into account.
void refreshVertexInputs(GlContext* ctx) {
  if (drawState(ctx).program.hasProgram && (drawState(ctx).program.stageMask & 1u))
    updateVertexInputMaskGlsl(ctx);
  else
    updateVertexInputMaskArb(ctx);
}

void notePrimitiveDependentState(GlContext* ctx) {
  DerivedState& derived = derivedState(ctx);
  const uint32_t mode = uint32_t(ctx->flags & kContextFlagPrimitiveModeMask);
  const bool polygon = mode >= GL_TRIANGLES && mode != kNoPrimitiveMode;
  derived.rasterisesAsPoints =
      mode == GL_POINTS ||
      (polygon && (ctx->raster.polygonModeFront == kGlPoint || ctx->raster.polygonModeBack == kGlPoint));
  if (derived.pendingFragmentProgramRebuild) {
    derived.pendingFragmentProgramRebuild = 0;
    ctx->flags |= kFlagWordPointSize;
    if (!(ctx->flags & kTextureStateFlags) && !fragmentProgramArbEnabled(ctx) && !programHasFragmentStage(ctx))
      drawState(ctx).params.skipDrawValidation = 0;
  }
}

/// For the generated vertex program: whether it attenuates point sizes;
/// then the sprite state, which the point/non-point switch changes.
void updatePointSizeAttenuationFlag(GlContext* ctx) {
  const RasterState& raster = ctx->raster;
  DerivedState& derived = derivedState(ctx);
  const bool attenuating = raster.pointAttenuation[1] != 0.0f || raster.pointAttenuation[2] != 0.0f ||
                           (raster.enables & CapPointSprite) != 0 || pointSizeArrayEnabled(ctx);
  derived.pointSizeAttenuationActive =
      derived.rasterisesAsPoints && attenuating && raster.pointSizeMax >= raster.pointSizeMin ? 1 : 0;
  updateHw(ctx, HwStateUpdate::PointSprite);
}

/// A program computes its own point sizes: only the sprite state follows.
void refreshPointSpriteState(GlContext* ctx) { updateHw(ctx, HwStateUpdate::PointSprite); }

void validateFixedFunctionState(GlContext* ctx) {
  uint64_t& f = ctx->flags;
  uint64_t d = f & ctx->derivedStateMask;
  if (f & kFlagWordPrimitiveDependent) {
    notePrimitiveDependentState(ctx);
    refreshPointSpriteState(ctx);
    f &= ~kFlagWordPrimitiveDependent;
  }
  if (f & kFlagWordPointSize) {
    updateHw(ctx, HwStateUpdate::PointSize);
    f &= ~kFlagWordPointSize;
  }
  const bool generatedVertex = !vertexProgramArbEnabled(ctx) && !programHasVertexStage(ctx);
  if (d & kFlagWordTexgenState) {
    // The coordinates the fragment side reads decide the generated vertex
    // program's texture section and the inputs the draw fetches.
    if (generatedVertex)
      updateTexCoordNeedsFixedFunction(ctx);
    else
      updateTexCoordNeedsProgram(ctx);
    f &= ~kFlagWordTexgenState;
    d |= kFlagWordVertexInputs;
  }
  if (d & kFlagWordModelviewOrProjection) {
    f &= ~kFlagWordModelviewOrProjection;
    d |= kFlagWordFog;
  }
  if (d & kFlagWordFog) {
    updateHw(ctx, HwStateUpdate::Fog);
    f &= ~kFlagWordFog;
    d |= kFlagWordVertexInputs;
  }
  if (d & kTextureStateFlags) {
    // A pixel image draw's generated program samples the fixed-function
    // units (the image's among them) over an enabled assembly program.
    if (programHasFragmentStage(ctx) || !fragmentProgramArbEnabled(ctx) ||
        (derivedState(ctx).fragmentOverride & 0x3) != 0) {
      validateFixedFunctionTextureUnits(ctx);
      validateTextureUnitState(ctx);
    }
    // The units a fragment program samples, generated or not, are validated
    // and bound with their sampler states when the program is bound: a
    // texture bound or changed under the same program reaches the draw
    // only through that binding.
    if (!programHasFragmentStage(ctx))
      d |= kFlagWordTextureEnvironment;
  }
  if (hasFixedFunctionPipeline(ctx)) {
    ArbProgram*& chosen = derivedState(ctx).fixedFunctionFragmentProgram;
    ArbProgram* const previous = chosen;
    chosen = validateFixedFunctionFragmentProgram(ctx).program;
    // Another generated program is bound (and its parameters sent) anew;
    // so is the assembly program after a pixel image draw's generated one.
    if (chosen != previous)
      d |= kFlagWordTextureEnvironment | kFlagWordFragmentParameters;
  }
  if (d & kFlagWordTextureEnvironment) {
    // The fragment program's binding reads the bit: set, its rectangle
    // scales are stored whether they changed or not.
    validateFragmentProgramForDraw(ctx);
    f &= ~kFlagWordTextureEnvironment;
    d |= kFlagWordVertexInputs | (f & kFlagWordFragmentParameters);
  }
  if (d & kFlagWordFragmentParameters) {
    updateFragmentProgramParameters(ctx);
    f &= ~kFlagWordFragmentParameters;
  }
  if (d & kFlagWordPolygonOffsetEnables) {
    updateHw(ctx, HwStateUpdate::PolygonOffsetEnables);
    f &= ~kFlagWordPolygonOffsetEnables;
  }
  if (generatedVertex && hasFixedFunctionPipeline(ctx)) {
    derivedState(ctx).fixedFunctionVertexProgram = selectFixedFunctionVertexProgram(ctx);
    d |= f & (kFlagWordVertexProgram | kFlagWordLightingAndTransform);
  }
  // The generated vertex program, once made, is the effective one and is
  // bound and fed like the application's.
  const bool assemblyVertex =
      vertexProgramArbEnabled(ctx) || (generatedVertex && derivedState(ctx).fixedFunctionVertexProgram);
  if (d & kFlagWordVertexProgram) {
    f &= ~kFlagWordVertexProgram;
    if (assemblyVertex)
      validateVertexProgramForDraw(ctx);
    else
      unbindAssemblyVertexInputs(ctx);
    d |= kFlagWordVertexInputs;
  }
  // The program constants alone: the matrices they read were derived
  // before the first step, and no input of the draw depends on them.
  if (d & kFlagWordLightingAndTransform) {
    if (assemblyVertex)
      updateVertexProgramParameters(ctx);
    f &= ~kFlagWordLightingAndTransform;
  }
  if (d & kFlagWordVertexInputs) {
    refreshVertexInputs(ctx);
    f &= ~kFlagWordVertexInputs;
  }
}

void validateAssemblyTransformState(GlContext* ctx) {
  uint64_t& f = ctx->flags;
  if (f & kFlagWordPrimitiveDependent) {
    notePrimitiveDependentState(ctx);
    updatePointSizeAttenuationFlag(ctx);
    f &= ~kFlagWordPrimitiveDependent;
  }
  if (f & kFlagWordTransformState) {
    validateTransformState(ctx);
    f &= ~kFlagWordTransformState;
  }
  if (f & ctx->derivedStateMask & kFlagWordLightsOrModelview)
    f = (f & ~kFlagWordLightsOrModelview) | kFlagWordVertexInputs;
}

/// With a program's vertex stage: the matrices' derived forms, which the
/// parameters of either assembly program read, before any parameter step.
void validateProgramTransformState(GlContext* ctx) {
  uint64_t& f = ctx->flags;
  if (f & kFlagWordTransformState) {
    validateTransformState(ctx);
    f &= ~kFlagWordTransformState;
  }
}

void validateGlslMode(GlContext* ctx, DerivedState& derived) {
  if (ctx->flags & ctx->derivedStateMask & kFlagWordVertexInputs)
    refreshVertexInputs(ctx);
  flushOwedCaches(ctx, derived);
  keepFlags(ctx, kGlslValidationKeeps);
}

void validateFixedOrMixedMode(GlContext* ctx, DerivedState& derived) {
  if (!vertexProgramArbEnabled(ctx) && !programHasVertexStage(ctx))
    validateAssemblyTransformState(ctx);
  else
    validateProgramTransformState(ctx);
  validateFixedFunctionState(ctx);
  keepFlags(ctx, kFixedValidationKeeps);
  flushOwedCaches(ctx, derived);
}

/// The drawable's buffers may have changed since the framebuffer was last
/// checked: a complete window-system draw framebuffer whose drawable
/// revalidated has its surfaces prepared for rendering again, so that the
/// draw renders into the buffers the window has now.
void revalidateDrawable(GlContext* ctx) {
  Framebuffer* framebuffer = ctx->drawFramebuffer;
  const bool windowSystem = framebuffer && framebuffer->name == 0 && framebuffer->state.complete;
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (hooks.validateDraw)
    hooks.validateDraw(ctx);
  if (windowSystem && ctx->drawFramebuffer == framebuffer && !(ctx->flags & kFlagWordDrawable))
    prepareDrawAttachmentsForTarget(ctx, framebuffer, GL_DRAW_FRAMEBUFFER, true);
}

/// What follows the render-target table: each target's colour write mask
/// and blend state, and the hardware context's record of the window draw
/// buffers in use.
void sendRenderTargetState(GlContext* ctx) {
  updateHw(ctx, HwStateUpdate::ColorMask);
  updateHw(ctx, HwStateUpdate::Blend);
  refreshDrawBufferMask(ctx);
}

} // namespace

DerivedState& derivedState(GlContext* ctx) { return drawState(ctx).derived; }

void flushOwedCaches(GlContext* ctx, DerivedState& derived) {
  uint8_t& afterTransfer = ctx->pixelTransfer.gpuCopyFlushPending;
  if (derived.pendingCacheFlush != 1 && afterTransfer != 1)
    return;
  if (GpuContextState* gpu = gpuState(ctx))
    flushCachesOrBatch(*gpu);
  derived.pendingCacheFlush = 0;
  afterTransfer = 0;
}

void deriveMatrixForms(MatrixStackEntry& entry) { deriveInverse(entry); }

void multiplyMatrices(const float* a, const float* b, float* out) { multiply(a, b, out); }

void releaseDerivedState(GlContext* ctx) {
  DerivedState& derived = derivedState(ctx);
  derived.fixedFunctionVertexProgram = nullptr;
  derived.fixedFunctionFragmentProgram = nullptr;
}

void updateProgramRelevanceMask(GlContext* ctx) {
  uint64_t mask = (ctx->derivedStateMask & ~kRelevanceCleared) | kRelevanceBase;
  const bool fragmentArb = fragmentProgramArbEnabled(ctx);
  if (currentStages(ctx) & kGraphicsStages) {
    mask |= kRelevanceGraphicsProgram;
    if (fragmentArb || programHasFragmentStage(ctx))
      mask |= kRelevanceFragment;
  } else if (fragmentArb) {
    mask |= kRelevanceFragment;
  }
  ctx->derivedStateMask = mask;
  ctx->drawGateMask = mask | kDrawGateExtraBits;
  ctx->beginGateMask = mask | kBeginGateExtraBits;
}

void updateVertexProcessingMode(GlContext* ctx) {
  ctx->vertexProcessingMode = modeFor(ctx);
  updateProgramRelevanceMask(ctx);
}

void onProgramBindingChanged(GlContext* ctx, bool programBound) {
  refreshDrawProgramBinding(ctx);
  updateVertexProcessingMode(ctx);
  DerivedState& derived = derivedState(ctx);
  derived.vertexParameterDirty |= kAllParameterGroups;
  derived.fragmentParameterDirty |= kAllParameterGroups;
  for (uint32_t& word : derived.stageConstantDirty)
    word = ~0u;
  derived.textureUnitChangeMask = kEveryStateChange;
  ctx->flags |= kProgramBindingFlags;
  updateSeparateSpecularFlag(ctx);
  if (programBound) {
    derived.programEnableWord |= kGlslProgramCurrent;
  } else {
    ctx->flags |= kFlagWordTransformState;
    ctx->matrixStacks.dirtyBits |= kMatrixClipPlanes;
    derived.programEnableWord &= ~kGlslProgramCurrent;
  }
  // A program whose fragment stage's metadata flags anything has the
  // framebuffer checked again at the next draw.
  const ProgramObject* current = currentProgramObject(ctx);
  if (current && current->testFragmentMetadataFlags(kAllMetadataFlags))
    ctx->flags |= kFlagWordFramebufferCheck | kFlagWordFramebufferRecheck;
}

void updateSeparateSpecularFlag(GlContext* ctx) {
  DerivedState& derived = derivedState(ctx);
  const bool fixedFunctionVertex = !vertexProgramArbEnabled(ctx) && !programHasVertexStage(ctx);
  // Lighting adds the specular colour separately under its colour control;
  // without lighting the colour sum adds the secondary colour.
  const uint64_t enables = ctx->raster.enables;
  const bool sum = (enables & CapLighting) ? ctx->lighting.colorControl == kGlSeparateSpecularColor
                                           : (enables & CapColorSum) != 0;
  const uint8_t separate = fixedFunctionVertex && sum ? 1 : 0;
  if (separate == derived.separateSpecular)
    return;
  derived.separateSpecular = separate;
  ctx->flags |= kTextureStateFlags;
}

void notePrimitiveMode(GlContext* ctx, uint32_t mode) {
  ctx->flags = (ctx->flags & ~kContextFlagPrimitiveModeMask) | (mode & kContextFlagPrimitiveModeMask);
  notePrimitiveDependentState(ctx);
}

void validateDerivedState(GlContext* ctx) {
  DerivedState& derived = derivedState(ctx);
  derived.samplingRefreshFlags = 0;
  keepFlags(ctx, ctx->derivedStateMask | kAlwaysRelevantFlags);
  // The light products are combined before the built-in values read them;
  // the built-in values go into the stages' constants before the stage
  // resources upload them, so that this draw reads them.
  if (ctx->flags & (kFlagWordLightingAndTransform | kFlagWordFragmentParameters))
    updateLightProducts(ctx);
  ensureBuiltInSources(ctx);
  refreshBuiltInStateUniforms(ctx);
  if (ctx->programManager && (ctx->flags & kStageResourceDirtyFlags))
    ProgramManager::updateStageResources(ctx);
  if (ctx->flags & kFlagWordDrawable)
    revalidateDrawable(ctx);
  framebufferDrawFacts(ctx).hazards.resolve(ctx);
  if (ctx->vertexProcessingMode == kModeGlslVertexAndFragment)
    validateGlslMode(ctx, derived);
  else
    validateFixedOrMixedMode(ctx, derived);
  if (ctx->programManager)
    ProgramManager::syncSampleRateShading(ctx);
  derived.fragmentStageDirty &= ~kFragmentStageBit24;
  derived.fragmentParameterDirty &= kFragmentParameterKeeps;
  ctx->raster.fragmentProgramStateChanges &= kFragmentParameterKeeps;
  keepFlags(ctx, ~kTextureStateFlags);
  // The compute bit went to the owed dispatch bits with the rest.
  ctx->flags |= derived.samplingRefreshFlags & kFlagWordTextureState;
  derived.samplingRefreshFlags = 0;
  ctx->matrixStacks.dirtyBits &= kMatrixDirtyKept;
  ctx->lighting.lightingChangeFlags &= ~kLightingAmbientOrEmissionChanged;
}

void validateTransformState(GlContext* ctx) {
  DerivedState& derived = derivedState(ctx);
  uint32_t& dirty = ctx->matrixStacks.dirtyBits;
  if (dirty & kMatrixModelview) {
    validateModelview(ctx, derived);
    dirty = (dirty & ~kMatrixModelview) | kMatrixProductStale;
  }
  // The user clip planes are taken into eye space when they are specified,
  // with the modelview of that moment, which is what defines them: a later
  // modelview must not move them. The request is retired while planes are
  // enabled and kept for when they are.
  if ((dirty & kMatrixClipPlanes) && ctx->raster.clipPlaneEnableMask)
    dirty &= ~kMatrixClipPlanes;
  if (dirty & kMatrixProjection) {
    if (MatrixStackEntry* projection = top(ctx->matrixStacks.projection))
      deriveInverse(*projection);
    ctx->flags |= kFlagWordModelviewOrProjection;
    dirty = (dirty & ~kMatrixProjection) | kMatrixProductStale;
  }
  if (dirty & kMatrixProductStale) {
    validateProduct(ctx, derived);
    dirty &= ~kMatrixProductStale;
  }
  validateTextureMatrices(ctx, derived);
  validateProgramMatrices(ctx);
}

void updateEdgeFlagNeed(GlContext* ctx) {
  const RasterState& r = ctx->raster;
  uint32_t& needs = derivedState(ctx).vertexAttributeNeeds;
  const bool filled = r.polygonModeFront == GL_FILL && r.polygonModeBack == GL_FILL;
  needs = filled ? needs & ~kVertexNeedEdgeFlag : needs | kVertexNeedEdgeFlag;
}

void updateTwoSidedColorSelect(GlContext* ctx) {
  DerivedState& derived = derivedState(ctx);
  const bool programSelects = vertexProgramArbEnabled(ctx) || programHasVertexStage(ctx);
  const uint8_t twoSided = programSelects ? ((derived.programEnableWord & kVertexProgramTwoSideEnabled) ? 1 : 0)
                                          : (ctx->lighting.twoSided == 1 ? 1 : 0);
  if (twoSided == derived.twoSidedColor)
    return;
  markTwoSidedStateDirty(ctx);
  derived.twoSidedColor = twoSided;
  if (GpuContextState* gpu = gpuState(ctx))
    gpu->hardware.twoSidedColor = twoSided;
}

void updateDrawBufferState(GlContext* ctx) {
  ColorBufferState& color = ctx->colorBuffer;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const bool windowSystem = !framebuffer || framebuffer->name == 0;
  const bool explicitBuffer = framebuffer && framebuffer->state.drawBuffer != 0;
  if (windowSystem && !explicitBuffer && !(framebuffer && framebuffer->hasMultipleDrawBuffers())) {
    const bool back = framebuffer && (framebuffer->state.attachmentMask & (1u << kBackLeftSlot));
    color.drawBufferAttachment[0] = back ? kBackLeftSlot : kFrontLeftSlot;
  }
  GpuContextState* gpu = gpuState(ctx);
  if (!gpu)
    return;
  HardwareContext& hw = gpu->hardware;
  if (!windowSystem) {
    // A framebuffer object draws through its own draw buffers, never the
    // window's.
    hw.renderTargetCount = drawBufferSlotTable(ctx, framebuffer, hw.renderTargetMap);
    sendRenderTargetState(ctx);
    return;
  }
  const bool separateMultisample =
      windowSystem && framebuffer && (framebuffer->state.attachmentMask & (1u << kMultisampleColorSlotIndex));
  const uint32_t count = color.drawBufferCount < kDrawBufferCount ? color.drawBufferCount : kDrawBufferCount;
  bool anyEnabled = false;
  for (uint32_t i = 0; i < count; ++i)
    anyEnabled = anyEnabled || color.drawBufferAttachment[i] >= 0;
  const bool singleMultisampleTarget = settings().OGL_enableNonSharedMSAADefaultFbo != 1 && separateMultisample &&
                                       count >= 1 && (explicitBuffer || anyEnabled);
  if (singleMultisampleTarget) {
    hw.renderTargetMap[0] = kMultisampleColorSlotIndex;
    for (uint32_t i = 1; i < kDrawBufferCount; ++i)
      hw.renderTargetMap[i] = -1;
    hw.renderTargetCount = 1;
  } else {
    for (uint32_t i = 0; i < kDrawBufferCount; ++i)
      hw.renderTargetMap[i] = i < count ? color.drawBufferAttachment[i] : -1;
    hw.renderTargetCount = count;
  }
  sendRenderTargetState(ctx);
}

bool validateComputeState(GlContext* ctx) {
  refreshUnitBoundHandleUniforms(ctx);
  DerivedState& derived = derivedState(ctx);
  ctx->flags |= derived.computeFlagsOwed;
  derived.computeFlagsOwed = 0;
  const bool gated = (ctx->flags & ctx->computeGateMask) != 0;
  if (gated && ctx->programManager) {
    derived.samplingRefreshFlags = 0;
    ProgramManager::computeDispatchBinding(ctx);
    ctx->flags &= ~ctx->computeGateMask;
    ctx->flags |= derived.samplingRefreshFlags & kFlagWordComputeTextureState;
    derived.samplingRefreshFlags = 0;
  }
  // The counts' surface follows every dispatch: a second indirect dispatch
  // at another offset changes no bit of the flag word.
  if (ctx->programManager)
    ProgramManager::updateComputeReady(ctx);
  if (!gated)
    return false;
  flushOwedCaches(ctx, derivedState(ctx));
  return true;
}

bool pointSizeArrayEnabled(GlContext* ctx) {
  return (immediateStore(ctx).fixedFunctionAttribMask & (1u << kSlotPointSize)) != 0;
}

} // namespace qa::draw
