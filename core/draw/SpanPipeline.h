// The software span pipeline: the per-fragment operations of the fixed
// pipeline run on the CPU over batches of fragments that the CPU pixel
// path writes into the context's SpanState, storing the survivors through
// the draw framebuffer's CPU mappings.
//
// Batch protocol (the writers follow it, every stage relies on it):
//   1. prepareSpanState before the rows;
//   2. per fragment: run the batch first when it holds kSpanBatchLimit;
//      then fragment n + 1 gets x, y, coverage 1 and depth or colour, and
//      pixelCount becomes n + 1;
//   3. after the rows, run the batch when it is not empty.
// The writers keep every x and y inside the attachments; no stage checks.
#pragma once

#include "core/context/SpanState.h"

#include <cstdint>

namespace qa {

struct FramebufferVisual;
struct GlContext;

/// The secondary colour is added to the fragments' colour: GL_COLOR_SUM,
/// or separate specular colour while lighting.
bool colourSumActive(const GlContext& ctx);

/// The draw buffers the draw framebuffer writes: a framebuffer object's
/// own list, the window-system framebuffer's as the context maps it.
uint32_t spanDrawBufferCount(const GlContext& ctx);
/// The attachment slot draw buffer \p i writes; -1 for GL_NONE.
int32_t spanDrawBufferSlot(const GlContext& ctx, uint32_t i);

/// The colour families: each stores its push callback, its channel maxima
/// (colourScale, alphaTestScale) and remembers itself in the SpanState.
void installRgb10A2SpanFamily(GlContext& ctx);
void installRgb565SpanFamily(GlContext& ctx);
void installRgba8SpanFamily(GlContext& ctx);
void installBgra8SpanFamily(GlContext& ctx);
void installRgba32fSpanFamily(GlContext& ctx);

/// Stores the accumulation operations of a colour family.
void installAccumOperations(SpanState& span, SpanColourFamily family);

/// The depth families: each stores its push callback and sets depthScale
/// and depthMax alike (2^24 - 1, 1.0, and 2^bits - 1 for the generic one).
void installDepth24SpanFamily(GlContext& ctx);
void installDepth32fSpanFamily(GlContext& ctx);
void installGenericDepthSpanFamily(GlContext& ctx, uint32_t bits);

/// The push callbacks the installers store: each appends entry \p mask of
/// its family's 32-entry table; the colour ones also refresh the write
/// masks, raster colour factors, fog colour scales and alpha-test scale.
void pushColourStageRgb10A2(GlContext& ctx, uint32_t mask);
void pushColourStageRgb565(GlContext& ctx, uint32_t mask);
void pushColourStageRgba8(GlContext& ctx, uint32_t mask);
void pushColourStageBgra8(GlContext& ctx, uint32_t mask);
void pushColourStageRgba32f(GlContext& ctx, uint32_t mask);
void pushTestStageGeneric(GlContext& ctx, uint32_t mask);
void pushTestStageDepth24(GlContext& ctx, uint32_t mask);
void pushTestStageDepth32f(GlContext& ctx, uint32_t mask);

/// The colour-family installer for a visual alone (the window-system
/// rule): 16 colour bits Rgb565, else red shift 0 Rgba8, 20 Rgb10A2,
/// any other Bgra8.
void installColourFamilyForVisual(GlContext& ctx, const FramebufferVisual& visual);

/// Marks the draw framebuffer's depth or stencil attachment in \p slot as
/// written by the CPU, so that the next framebuffer check that prepares
/// depth and stencil hands it to its storage for synchronisation. Nothing
/// for an empty slot or a surface without storage.
void markAttachmentWrittenByCpu(GlContext& ctx, int32_t slot);

/// Rebuilds the stage list from the current state: at most one fused test
/// stage, colour sum, fog and one colour stage, in that order. The depth
/// and stencil attachments the tests will write are marked as written by
/// the CPU.
void prepareSpanState(GlContext& ctx);

/// Red, green and blue plus the secondary colour, at most 1; alpha kept.
void colourSumStage(GlContext& ctx, int stageIndex);
/// Red, green and blue toward GL_FOG_COLOR by 1 - the fog factor.
void fogStage(GlContext& ctx, int stageIndex);

/// Whether the current stage list holds \p stage: the writers fill the
/// attributes only some stages read (secondary colour, fog factor) just
/// for the lists that hold those stages.
bool spanStagesInclude(const SpanState& span, SpanStageFn stage);

/// Runs the stage list over fragments 1 to pixelCount (the chain starts
/// straight) and empties the batch.
void runSpanBatch(GlContext& ctx);

} // namespace qa
