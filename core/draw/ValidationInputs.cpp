// The validators' inputs from the GL context.
#include "core/draw/ValidationInputs.h"

#include "core/context/GlContext.h"
#include "core/draw/DrawState.h"
#include "core/glsl/StageSurfaceLayouts.h"
#include "core/glsl/VariantSelection.h"
#include "core/resources/BufferObject.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"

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
}

/// The uniform writes' stage-constant dirty word (vertex 1, hull 2, domain
/// 4, geometry 8, fragment 16) becomes the validators' constants bits 0 to
/// 4, so that this validation sends those stages' push constants.
void noteStageConstants(GlContext* ctx, HardwareDirtyBits& dirty) {
  constexpr uint32_t kGraphicsStageBits = 0x1Fu;
  dirty.pipelineDirty |= ctx->renderConstantDirtyWord & kGraphicsStageBits;
  ctx->renderConstantDirtyWord = 0;
}

/// The enabled user clip planes mask the clip-distance bytes of the
/// vertex, domain and geometry commands; a change sends them again. The
/// last stage before rasterisation folds them into its key: its variant
/// clips against the planes the draw enables.
void noteClipPlanes(const GlContext* ctx, HardwareContext& hw) {
  const uint32_t mask = ctx->raster.clipPlaneEnableMask;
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

} // namespace

void noteValidationInputs(GlContext* ctx, GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  hw.validationContext = ctx;
  noteIndexInputs(ctx, hw.indexDraw);
  noteStreamOutputInputs(ctx, hw.streamOutput);
  noteStageConstants(ctx, hw.dirty);
  noteClipPlanes(ctx, hw);
  noteDrawParameters(ctx, hw);
  publishStageSurfaceLayouts(hw);
}

} // namespace qa::draw
