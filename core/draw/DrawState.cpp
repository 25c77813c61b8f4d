// The per-context draw record and its starting values.
#include "core/draw/DrawState.h"

#include "core/draw/VertexFetch.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/BufferObject.h"

#include <new>

namespace qa::draw {

// Starts and tears down the draw record, which is overlaid on raw bytes of the context.
// drawState() calls the set-up while `initialized` is still zero. The two release functions read
// the region directly instead, so a context that never drew is not set up merely to be released.
static_assert(sizeof(DrawState) <= sizeof(GlContext::drawBookkeepingRegion),
              "the draw record fits the draw-bookkeeping region");

DrawState& setUpDrawState(DrawState& state) {
  state.params.instanceCount = uint32_t(settings().OGL_instanceCountOverrideRender);
  state.params.baseInstance = 0;
  state.allowedPrimitiveModes = kModesWithoutProgram;
  state.program.programModes = kModesWithoutProgram;
  state.emit.patchVertices = 3;
  state.emit.instanceIdElement = 0xFFFFFFFFu;
  state.emit.filledOrThinPrimitive = 1;
  // All bits set marks every stage's constants dirty; the zero fill would read as nothing to
  // update.
  for (uint32_t& word : state.derived.stageConstantDirty)
    word = ~0u;
  state.derived.normalRescale = 1.0f;
  // drawState() tests this on each call, so later calls skip the set-up and keep the values draws
  // have written.
  state.initialized = 1;
  return state;
}

namespace {

/// The index upload stream gives up its GPU block; the store describes
/// client memory again.
void releaseIndexUploadStream(GlContext* ctx, DrawState& state) {
  // A null uploader means there is no stream to release.
  if (!state.params.clientIndexStore.uploader)
    return;
  resources::StoreContext stores = storeContextFor(ctx);
  resources::releaseBufferStore(stores, state.params.clientIndexStore);
}

} // namespace

void releaseDrawState(GlContext* ctx) {
  auto* state = std::launder(reinterpret_cast<DrawState*>(ctx->drawBookkeepingRegion));
  if (!state->initialized)
    return;
  releaseVertexFetchState(ctx);
  releaseDerivedState(ctx);
  releaseComputeDispatchState(ctx);
  releaseIndexUploadStream(ctx, *state);
}

void releaseLargeIndexUpload(GlContext* ctx) {
  auto* state = std::launder(reinterpret_cast<DrawState*>(ctx->drawBookkeepingRegion));
  // Without the large-upload mark the stream stays for later draws.
  if (!state->initialized || !state->params.largeIndexUpload)
    return;
  releaseIndexUploadStream(ctx, *state);
  state->params.largeIndexUpload = 0;
}

} // namespace qa::draw
