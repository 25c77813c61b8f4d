// The validators' inputs from the GL context.
#include "core/draw/ValidationInputs.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/draw/DrawState.h"
#include "core/draw/RenderModeCapture.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/StageSurfaceLayouts.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BufferObject.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"

#include <cstring>

namespace qa::draw {
namespace {

void noteIndexInputs(GlContext* ctx, IndexDrawInputs& in) {
  const DrawParameters& p = drawState(ctx).params;
  in.indexed = p.indexed;
  in.indexType = p.indexType;
  in.indexStore = p.indexStore;
  in.indexBuffer = p.indexStore ? p.indexStore->resource() : nullptr;
}

StreamOutputBinding bindingInputs(const TransformFeedbackBinding& binding, bool capturing) {
  const BufferObject* buffer = capturing ? binding.activeBuffer : binding.buffer;
  StreamOutputBinding out{};
  if (!buffer)
    return out;
  out.buffer = buffer->store.resource();
  out.dataOffset = out.buffer && buffer->store.uploader ? buffer->store.uploader->offset : 0;
  out.bufferSize = buffer->size;
  out.offset = binding.offset;
  out.size = binding.size;
  return out;
}

void noteStreamOutputInputs(GlContext* ctx, StreamOutputInputs& in) {
  const TransformFeedbackObject* xfb = ctx->currentTransformFeedback;
  const bool capturing = xfb && xfb->capturing();
  in.transformFeedbackActive = xfb && xfb->state == kTransformFeedbackActive ? 1 : 0;
  for (uint32_t i = 0; i < kStreamOutBufferCount; ++i)
    in.bindings[i] = xfb && i < kTransformFeedbackBindingCount ? bindingInputs(xfb->bindings[i], capturing)
                                                               : StreamOutputBinding{};
  // Selection and feedback capture into their own buffer, from its start.
  const RenderModeCapture* capture = ctx->renderModeCapture;
  KernelBuffer* captureBuffer = capture && capture->active ? capture->captureBuffer.resource() : nullptr;
  in.captureActive = captureBuffer ? 1 : 0;
  in.captureBuffer = captureBuffer;
  in.captureLength = captureBuffer ? capture->capacity : 0;
}

/// The uniform writes' stage-constant dirty word (vertex 1, hull 2, domain
/// 4, geometry 8, fragment 16) becomes the validators' constants bits 0 to
/// 4, so that this validation sends those stages' push constants.
void noteStageConstants(GlContext* ctx, HardwareDirtyBits& dirty) {
  constexpr uint32_t kGraphicsStageBits = 0x1Fu;
  dirty.pipelineDirty |= ctx->renderConstantDirtyWord & kGraphicsStageBits;
  ctx->renderConstantDirtyWord = 0;
}

/// Whether state other than the vertex elements and buffers is dirty. A
/// draw that changed only its arrays binds no stage: the vertex-fetch step
/// writes what changed.
bool stateBeyondVertexInputsDirty(const HardwareDirtyBits& dirty) {
  constexpr uint64_t kVertexInputs = kPipelineDirtyVertexElements | kPipelineDirtyVertexBuffers;
  return ((dirty.pipelineDirty & ~kVertexInputs) | dirty.fixedFunctionDirty) != 0;
}

/// Whether state other than the vertex inputs and the stages' constants is
/// dirty. Constants reach their push-constant blocks alone: a uniform
/// change binds no stage and rewrites no key.
bool stateBeyondInputsAndConstantsDirty(const HardwareDirtyBits& dirty) {
  constexpr uint64_t kVertexInputs = kPipelineDirtyVertexElements | kPipelineDirtyVertexBuffers;
  return ((dirty.pipelineDirty & ~(kVertexInputs | kPipelineDirtyStageConstants)) | dirty.fixedFunctionDirty) != 0;
}

/// Whether the validation has more to send than stage constants: the
/// validators then run the surface phases, which read the layouts.
bool stateBeyondConstantsDirty(const HardwareDirtyBits& dirty) {
  return ((dirty.pipelineDirty & ~kPipelineDirtyStageConstants) | dirty.fixedFunctionDirty) != 0;
}

/// The enabled user clip planes mask the clip-distance bytes of the
/// vertex, domain and geometry commands; a change sends them again. The
/// last stage before rasterisation folds them into its key: its variant
/// clips against the planes the draw enables. The keys are folded again
/// when the mask changed or state beyond the inputs and constants is
/// dirty: a stage binding, which may change the last stage, and every
/// rewrite of a key mark their stage.
void noteClipPlanes(const GlContext* ctx, HardwareContext& hw) {
  const uint32_t mask = ctx->raster.clipPlaneEnableMask;
  if (mask != hw.clipPlaneEnableMask || stateBeyondInputsAndConstantsDirty(hw.dirty))
    updateUserClipPlaneKeys(hw, mask);
  if (mask == hw.clipPlaneEnableMask)
    return;
  hw.clipPlaneEnableMask = mask;
  hw.dirty.pipelineDirty |=
      kPipelineDirtyVertexProgramBound | kPipelineDirtyDomainStage | kPipelineDirtyGeometryStage;
}

/// The vertex stage's draw-parameter entry follows the draw: its first or
/// base vertex while the vertex program reads it, written by the GPU for
/// an indirect draw; a new value sends the vertex constants again.
void noteDrawParameters(GlContext* ctx, HardwareContext& hw) {
  VertexDrawParameters& p = ctx->vertexDrawParameters;
  PushConstantInputs& in = hw.pushConstantInputs;
  const bool reads = drawState(ctx).program.readsBaseVertex || p.programReadsDrawParameters;
  in.vertexFlags = reads ? in.vertexFlags | kVertexDrawParameterEntry : in.vertexFlags & ~kVertexDrawParameterEntry;
  in.gpuDrawParameters = p.bytes[0];
  in.indexedDrawParameters = p.bytes[1];
  in.drawParameters[0] = uint32_t(p.baseVertex);
  if (p.dirty & kDrawParametersBaseVertexDirty) {
    hw.dirty.pipelineDirty |= kPipelineDirtyVertexConstants;
    p.dirty &= ~kDrawParametersBaseVertexDirty;
  }
}

/// The hull stage's tessellation-level entry carries the default levels
/// glPatchParameterfv keeps, behind two zeros; the hull stage takes it
/// while one is bound, where its variant leaves room. A new entry sends
/// the hull constants again.
void noteTessellationLevels(const GlContext* ctx, HardwareContext& hw) {
  constexpr uint32_t kFirstLevel = 2;
  constexpr size_t kLevelBytes = (kEntryFloats - kFirstLevel) * sizeof(float);
  PushConstantInputs& in = hw.pushConstantInputs;
  const uint8_t flags = hw.hullProgram ? uint8_t(in.hullFlags | kHullTessellationLevelEntry)
                                       : uint8_t(in.hullFlags & ~kHullTessellationLevelEntry);
  const float* levels = ctx->defaultStateRecord ? ctx->defaultStateRecord->mReversedLevels : nullptr;
  static_assert(sizeof ctx->defaultStateRecord->mReversedLevels == kLevelBytes, "six levels behind two zeros");
  float* entryLevels = in.tessellationLevels + kFirstLevel;
  const bool newLevels = levels && std::memcmp(entryLevels, levels, kLevelBytes) != 0;
  if (newLevels)
    std::memcpy(entryLevels, levels, kLevelBytes);
  if (flags != in.hullFlags || (newLevels && (flags & kHullTessellationLevelEntry)))
    hw.dirty.pipelineDirty |= kPipelineDirtyHullConstants;
  in.hullFlags = flags;
}

/// A fragment program that turns window y upside down (its code takes a
/// y derivative, a sample position or interpolates at an offset) reads the
/// height of the draw framebuffer minus one from its height entry. A new value or a
/// program starting to want it sends the fragment constants again.
void noteDrawableHeight(const GlContext* ctx, HardwareContext& hw) {
  constexpr uint8_t kInvertsY = 1;
  PushConstantInputs& in = hw.pushConstantInputs;
  const auto* cache = static_cast<const ShaderVariantCache*>(hw.fragmentProgram);
  const uint8_t wanted = cache && cache->codeGenOutput && (cache->codeGenOutput->bytes[0] & kInvertsY) ? 1 : 0;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const float height = float(framebuffer ? framebuffer->state.height : 0) - 1.0f;
  if (wanted && (!in.heightEntryWanted || height != in.drawableHeightMinusOne))
    hw.dirty.pipelineDirty |= kPipelineDirtyFragmentConstants;
  in.heightEntryWanted = wanted;
  in.drawableHeightMinusOne = height;
}

/// Whether an occlusion query is active, which the pixel-shader extra
/// command reads; a change sends the command again.
void noteOcclusionQuery(const GlContext* ctx, HardwareContext& hw) {
  const uint8_t active = ctx->queryManager && ctx->queryManager->occlusionSlot ? 1 : 0;
  if (active != hw.occlusionQueryActive)
    hw.dirty.pipelineDirty |= kPipelineDirtySampleShading;
  hw.occlusionQueryActive = active;
}

} // namespace

void noteValidationInputs(GlContext* ctx, GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  hw.validationContext = ctx;
  noteIndexInputs(ctx, hw.indexDraw);
  noteStreamOutputInputs(ctx, hw.streamOutput);
  noteStageConstants(ctx, hw.dirty);
  noteClipPlanes(ctx, hw);
  noteDrawParameters(ctx, hw);
  noteTessellationLevels(ctx, hw);
  noteDrawableHeight(ctx, hw);
  noteOcclusionQuery(ctx, hw);
  // Only a validation with state to send beyond its constants reaches the
  // surface phases that read the layouts, and the layouts change only with
  // a stage binding, which marks its stage: a draw with nothing dirty, only
  // its vertex arrays or only stage constants (a uniform change) leaves
  // them as the last such validation published them.
  if (stateBeyondVertexInputsDirty(hw.dirty) && stateBeyondConstantsDirty(hw.dirty))
    publishStageSurfaceLayouts(hw);
}

} // namespace qa::draw
