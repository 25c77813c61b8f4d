//===- hw/aux/AuxActions.cpp - The work a path handler asks for -----------===//
#include "hw/aux/AuxActions.h"

#include "core/context/Settings.h"
#include "hw/DepthStencilCommands.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "hw/rectops/SurfaceFill.h"

#include <GL/glcorearb.h>

#include <atomic>

namespace qa {
namespace {

// "OGL_disableResolveMask" bits.
constexpr uint32_t kGateStencilCopies = 1u << 0;
// Stops both depth resolves and both depth copies; clearDepth does not test it.
constexpr uint32_t kGateDepth = 1u << 1;
// Stops the two copies between the main colour surface and the copy surface. Colour clears,
// resolves and decompression do not test it.
constexpr uint32_t kGateColorCopies = 1u << 2;
// Tested in OGL_surfResHwStateCacheEnableMask, not in the resolve mask: it lets kActionViewMain
// surface states come from the tracking's cache.
constexpr uint32_t kCacheViewZero = 1u << 0;
/// The lifecycle's aux mode of a HiZ surface.
constexpr int32_t kHizAuxMode = 10;
constexpr uint32_t kAllChannels = 0xF;

// A set bit turns the action off. Callers test it before building any state and return 0, the same
// result a missing service gives.
bool gated(uint32_t bit) { return (uint32_t(settings().OGL_disableResolveMask) & bit) != 0; }

/// The usage code of each view.
constexpr uint32_t kViewUsage[8] = {kSurfaceModeRender,   kSurfaceModeRender,   kSurfaceModeSampling,
                                    kSurfaceModeRender,   kSurfaceModeSampling, kSurfaceModeRender,
                                    kSurfaceModeSampling, kSurfaceModeRenderSecond};

bool isStencilPath(int32_t path) { return path >= 7 && path <= 10; }
// For these two paths buildCachedViewZero also rewrites the base size in the state it hands out.
bool isMultisampleStencilPath(int32_t path) { return path == 8 || path == 10; }

/// \p desc as an access with sRGB byte \p srgb writes it: an sRGB colour
/// surface written linearly takes its linear format.
const AuxSurfaceDesc& describedForSrgb(const AuxSurfaceDesc& desc, uint8_t srgb, AuxSurfaceDesc& linear,
                                       PixelFormatFields& linearFormat) {
  // The result is either desc itself or linear, whose format points at linearFormat. Both are the
  // caller's storage and must outlive every use of the returned reference. The copied format
  // differs from the original only in primaryFormat, so the tracking's own description stays
  // unchanged.
  const PixelFormatFields* format = desc.format;
  if (srgb || desc.surfResPath >= 5 || !format || format->linearFormat == format->primaryFormat)
    return desc;
  linearFormat = *format;
  linearFormat.primaryFormat = format->linearFormat;
  linear = desc;
  linear.format = &linearFormat;
  return linear;
}

// Translates the action's flags into encoder parameters. A copy surface ignores the aux even if
// auxOff is not set.
SurfaceViewParams viewParamsOf(const ActionOverride& o) {
  SurfaceViewParams params;
  params.formatOverride = o.format;
  params.ignoreAux = o.auxOff || o.copySurface;
  params.allowSeparateStencilTarget = o.stencilTexture;
  params.level0Geometry = o.stencilNotNative;
  return params;
}

/// The description of \p view: the main binding's, the copy surface's or
/// the binding's texture allocation's.
const AuxSurfaceDesc& viewDescription(SurfRes& surfRes, uint32_t view, AuxSurfaceDesc& scratch) {
  // The result refers either to scratch or to the tracking's cached description, so scratch must
  // stay alive as long as the result is used. A view not listed falls back to the main surface.
  switch (view) {
  case kActionViewCopyTarget:
  case kActionViewCopySource:
    surfRes.describeAux(surfRes.copyMachine.copySurface, scratch);
    return scratch;
  case kActionViewTextureTarget:
  case kActionViewTextureSource:
    surfRes.describeAux(surfRes.binding.alternate, scratch);
    return scratch;
  default:
    return surfRes.cachedAuxDesc();
  }
}

/// The subresource of machine \p id of a surface described by \p desc. A
/// slice of a 3D surface is reached through a view of the whole volume:
/// its index counts from the first slice, and a view one slice deep would
/// leave every slice but the first outside it.
SurfaceSubresource actionSubresource(uint32_t id, const AuxSurfaceDesc& desc) {
  SurfaceSubresource sub = subresourceOfPackedId(id);
  // For slice 5 of a volume 16 deep, the view keeps layer 5 but gets depth 16 in place of the 1
  // that subresourceOfPackedId sets. A depth of 0 or 1 leaves that 1 in place.
  if (desc.depth > 1) sub.depth = uint16_t(desc.depth);
  return sub;
}

// Keeps one encoded state per tracking, without any subresource, and adapts a copy of it for each
// request. The full encoding is repeated only when the generation moves on; a change of sRGB byte
// alone just reselects the format.
void buildCachedViewZero(AuxActionStateCache& cache, const SurfaceAccessContext& ctx, SurfRes& surfRes, uint32_t id,
                         const ActionOverride* override, SurfaceState& out) {
  const AuxSurfaceDesc& desc = surfRes.cachedAuxDesc();
  const bool colourPath = surfRes.path < 5;
  const uint8_t srgb = override ? override->srgb : 0;
  AuxSurfaceDesc linear;
  PixelFormatFields linearFormat{};
  const AuxSurfaceDesc& encoded = describedForSrgb(desc, srgb, linear, linearFormat);
  // The stamp starts at 0xFFFFFFFF, so a fresh cache does not match an ordinary generation and is
  // filled on first use. The sRGB byte must be recorded with the stamp, or the next request could
  // take the wrong format for a match.
  if (cache.view0Stamp != surfRes.generation) {
    encodeSurfaceState(*ctx.indirectState, colourPath, kSurfaceModeRender, encoded, nullptr, nullptr, cache.view0);
    cache.view0Stamp = surfRes.generation;
    cache.view0Srgb = srgb;
  } else if (cache.view0Srgb != srgb) {
    selectSurfaceStateFormat(*ctx.indirectState, colourPath, kSurfaceModeRender, encoded, nullptr, cache.view0);
    cache.view0Srgb = srgb;
  }
  // Everything from here on changes only the caller's copy. Writing the type, base size,
  // subresource or aux mode into the cache would leak one action's choices into the next.
  out = cache.view0;
  if (override && override->retype)
    setSurfaceStateType(*ctx.indirectState, kSurfaceModeRender, desc, out);
  if (isMultisampleStencilPath(surfRes.path))
    setSurfaceStateBaseSize(desc, out);
  // Id 0 means level 0, face 0 and layer 0, and the cached state was encoded without a
  // subresource, so it is used as it stands.
  if (id != 0) {
    const SurfaceSubresource sub = actionSubresource(id, desc);
    applySubresourceToTargetState(&sub, nullptr, out);
  }
  if (override && override->auxOff)
    out.set(SurfaceField::AuxMode, 0);
}

/// The allocations every action works on.
struct ActionAllocations {
  GpuResource* main;
  GpuResource* aux;
  GpuResource* copy;
  uint32_t level;
};

// Gathers what an action needs from its machine. An idle aux is reported as null, so the operation
// runs as if the surface had none, and the level comes from the low bits of the packed id.
ActionAllocations allocationsOf(const SurfResStateMachine& machine) {
  const SurfRes& surfRes = *machine.owner;
  return ActionAllocations{surfRes.binding.allocation(), surfRes.aux.idle ? nullptr : surfRes.aux.allocation,
                           surfRes.copyMachine.copySurface, machine.id & kSubresourceLevelMask};
}

// A tracking may carry its own services; otherwise the default table applies. Single entries may
// still be null, so each caller tests the one it needs and returns 0 without it.
const AuxActionServices& servicesOf(const SurfRes& surfRes) {
  return surfRes.actionServices ? *surfRes.actionServices : *defaultAuxActionServices();
}

/// The override of a colour view: sRGB when the access is an sRGB one.
ActionOverride srgbOverride(const SurfResStateMachine& machine, const SurfaceAccessContext& ctx, bool auxOff) {
  // The auxOff argument doubles as the copy-surface mark: callers pass true for the copy-surface
  // side of a copy and false for the main surface. The sRGB choice also depends on whether the
  // machine was cleared with sRGB.
  ActionOverride o;
  o.auxOff = auxOff;
  o.copySurface = auxOff;
  o.srgb = machine.owner->isSrgbAccess(ctx, machine.clearedWithSrgb) ? 1 : 0;
  return o;
}

// Fills only the surfaces, their states and the depth image. Level, internal format and
// window-buffer flag are added by blitOf, so operands should reach the service through it.
AuxBlitOperands blitOperands(GpuResource* source, GpuResource* sourceAux, const SurfaceState* sourceState,
                             GpuResource* target, GpuResource* targetAux, const SurfaceState* targetState,
                             const DepthBufferCommand* depthImage = nullptr) {
  AuxBlitOperands o;
  o.source = source;
  o.sourceAux = sourceAux;
  o.sourceState = sourceState;
  o.target = target;
  o.targetAux = targetAux;
  o.targetState = targetState;
  o.depthImage = depthImage;
  return o;
}

// Takes the operands by value because it completes them with the machine's level and the
// tracking's format and kind. Returns 0 when the services have no blit.
int32_t blitOf(const SurfResStateMachine& machine, const SurfaceAccessContext& ctx, AuxBlit kind,
               AuxBlitOperands operands) {
  const AuxActionServices& services = servicesOf(*machine.owner);
  operands.level = machine.id & kSubresourceLevelMask;
  operands.glInternalFormat = machine.owner->glInternalFormat;
  operands.windowBuffer = machine.owner->resourceKind < kSurfResRenderbuffer;
  return services.blit ? services.blit(ctx, kind, operands) : 0;
}

// The default services: the rectangle operations on the context's hardware
// half.
RectPipelineLinks linksOf(const SurfaceAccessContext& ctx) { return ctx.rectLinks; }

// The clear value is accepted to match the service's signature but not handed on; the rectangle
// operation gets only the level, operation, channels, state and allocations. Without a hardware
// context nothing is emitted and the result is 0.
int32_t runColorAuxOp(const SurfaceAccessContext& ctx, uint32_t level, int32_t op, const ClearValue*,
                      uint32_t channelMask, const SurfaceState& state, GpuResource* main, GpuResource* aux) {
  return ctx.gpu ? emitColorAuxOpRect(*ctx.gpu, linksOf(ctx), level, op, channelMask, state, main, aux) : 0;
}

int32_t runDepthAuxOp(const SurfaceAccessContext& ctx, GpuResource* depth, GpuResource* hiz,
                      const DepthBufferCommand* depthImage, const ClearParamsCommand* clearParams, bool hizResolve) {
  return ctx.gpu ? emitDepthAuxOp(*ctx.gpu, depth, hiz, depthImage, clearParams, hizResolve) : 0;
}

// The stencil mask comes from the access context here, whereas the stencil-only operation receives
// it inside its operands.
int32_t runDepthStencilAuxOp(const SurfaceAccessContext& ctx, int32_t mode, const SurfResRect& rect,
                             const ClearValue& value, const DepthAuxOperands& operands, const SurfaceState* state) {
  return ctx.gpu ? emitDepthStencilAuxOp(*ctx.gpu, linksOf(ctx), mode, rect, value, operands, state,
                                         ctx.stencilClearMask)
                 : 0;
}

int32_t runStencilAuxOpRect(const SurfaceAccessContext& ctx, const SurfResRect& rect,
                            const StencilAuxOperands& operands, double value) {
  return ctx.gpu ? emitStencilAuxOpRect(*ctx.gpu, linksOf(ctx), rect, operands, value) : 0;
}

/// A fill refused for want of its kernel wrote nothing: the context that
/// asked for it hears GL_OUT_OF_MEMORY.
int32_t reportedFill(const SurfaceAccessContext& ctx, int32_t result) {
  // Dereferences ctx.gpu, so callers must have established that it is set; both fill services do
  // so before they call. The result is passed on unchanged, so the caller still sees the refusal.
  if (result == kSurfaceFillNoKernel)
    reportOwnerError(*ctx.gpu, GL_OUT_OF_MEMORY);
  return result;
}

int32_t runFillAuxRect(const SurfaceAccessContext& ctx, const SurfResRect* rect, const ClearValue& value,
                       uint32_t channelMask, bool flushAfter, const SurfaceState& state, GpuResource* main,
                       GpuResource* aux) {
  if (!ctx.gpu)
    return 0;
  // A null rectangle stays null for the fill; the empty r only stands in so that the conversion
  // has a value and is not passed in that case.
  const ClearSplitRect r = rect ? ClearSplitRect{rect->x, rect->y, rect->width, rect->height} : ClearSplitRect{};
  return reportedFill(ctx, fillAuxRect(*ctx.gpu, linksOf(ctx), rect ? &r : nullptr, value.color, channelMask,
                                       flushAfter, state, main, aux));
}

int32_t runFillSplitClearRects(const SurfaceAccessContext& ctx, const ActionSplitClear& split,
                               const ClearValue& value, const SurfaceState& state, GpuResource* main) {
  return ctx.gpu ? reportedFill(ctx, fillSplitClearRects(*ctx.gpu, linksOf(ctx), split.code, &split.left,
                                                         &split.middle, &split.right, value.color, split.replicated,
                                                         state, main))
                 : 0;
}

// The blit engine is installed from outside and may be absent, in which case blits return 0. The
// release store pairs with the acquire load in runBlit, so a thread that sees the pointer also
// sees what was written before it was installed.
std::atomic<AuxBlitEngine> gAuxBlitEngine{nullptr};

int32_t runBlit(const SurfaceAccessContext& ctx, AuxBlit kind, const AuxBlitOperands& operands) {
  // Loaded once, so the test and the call use the same pointer even if another thread replaces the
  // engine in between.
  const AuxBlitEngine engine = gAuxBlitEngine.load(std::memory_order_acquire);
  return engine ? engine(ctx, kind, operands) : 0;
}

// Initialised by position: the entries must keep the member order of AuxActionServices.
constexpr AuxActionServices kDefaultServices = {
    runColorAuxOp,        runFillAuxRect,      runFillSplitClearRects, runDepthAuxOp,
    runDepthStencilAuxOp, runStencilAuxOpRect, runBlit,
};

} // namespace

// Replaces the engine for all trackings that use the default services; passing null makes their
// blits return 0 again.
void setAuxBlitEngine(AuxBlitEngine engine) { gAuxBlitEngine.store(engine, std::memory_order_release); }

const AuxActionServices* defaultAuxActionServices() { return &kDefaultServices; }

// Splits a packed id into level, face and layer. The shift binds tighter than the mask, so each
// field is moved down first and masked afterwards. The result covers one layer, with firstLayer
// repeating the layer; actionSubresource widens it for volumes.
SurfaceSubresource subresourceOfPackedId(uint32_t id) {
  SurfaceSubresource sub{};
  sub.level = int32_t(id & kSubresourceLevelMask);
  sub.face = int32_t(id >> kSubresourceFaceShift & kSubresourceFaceMask);
  sub.layer = int32_t(id >> kSubresourceLayerShift & kSubresourceLayerMask);
  sub.depth = 1;
  sub.firstLayer = uint32_t(sub.layer);
  return sub;
}

// Produces the surface state for one view of the tracking. The main view can come from the cache;
// the others are encoded afresh from the description the view selects, after the override has been
// adjusted for the view and path.
void buildActionSurfaceState(AuxActionStateCache& cache, const SurfaceAccessContext& ctx, uint32_t view,
                             SurfRes& surfRes, uint32_t id, const ActionOverride* override, SurfaceState& out) {
  // Leaves out untouched, so callers in this file pass a zero-initialised state.
  if (!ctx.indirectState)
    return;
  if (view == kActionViewMain && (uint32_t(settings().OGL_surfResHwStateCacheEnableMask) & kCacheViewZero)) {
    buildCachedViewZero(cache, ctx, surfRes, id, override, out);
    return;
  }
  // A local copy, since the steps below add flags that must not reach the caller's override.
  ActionOverride o = override ? *override : ActionOverride{};
  // A HiZ surface's sample mode is asked for again on each such build until it is 3 or 4; from
  // then on the stored value stands. The answer is kept in the tracking, where
  // copyDepthToCopySurface reads it.
  if (view <= kActionViewMainSource && !o.auxOff && surfRes.lifecycle.auxMode == kHizAuxMode &&
      surfRes.cachedSampleMode != 3 && surfRes.cachedSampleMode != 4)
    surfRes.cachedSampleMode = surfRes.queryAuxSampleMode(ctx);
  // Where stencil cannot be sampled natively, this flag reaches the encoder as level0Geometry
  // through viewParamsOf.
  if (view == kActionViewMainSource && isStencilPath(surfRes.path))
    o.stencilNotNative = canSampleStencilNatively(ctx) ? 0 : 1;
  // The copy surface is described without aux whatever the caller's override says, even when there
  // is none.
  if (view == kActionViewCopyTarget || view == kActionViewCopySource)
    o.auxOff = o.copySurface = 1;
  AuxSurfaceDesc scratch;
  const AuxSurfaceDesc& desc = viewDescription(surfRes, view, scratch);
  // A clear through a primary of another kind never uses the aux.
  if (view == kActionViewClear && surfRes.binding.primaryKindWord() != 0)
    o.auxOff = 1;
  AuxSurfaceDesc linear;
  PixelFormatFields linearFormat{};
  // The encoded description may point into scratch, linear and linearFormat, so all three live in
  // this scope until the encoding is done.
  const AuxSurfaceDesc& encoded = describedForSrgb(desc, o.srgb, linear, linearFormat);
  const SurfaceSubresource sub = actionSubresource(id, encoded);
  const SurfaceViewParams params = viewParamsOf(o);
  // The mask keeps the index within the eight usage codes. Paths below 5 are encoded as colour.
  encodeSurfaceState(*ctx.indirectState, surfRes.path < 5, kViewUsage[view & 7], encoded, &sub, &params, out);
  if (o.auxOff)
    out.set(SurfaceField::AuxMode, 0);
}

// The main view is built once per generation without a subresource, then level and layers are set
// in the caller's copy. This cache does not depend on the setting that switches the surface-state
// cache.
void buildActionDepthBufferCommands(AuxActionStateCache& cache, uint32_t view, SurfRes& surfRes, uint32_t id,
                                    DepthBufferCommand& depth, ClearParamsCommand& clear) {
  const SurfaceSubresource sub = subresourceOfPackedId(id);
  if (view == kActionViewMain) {
    const AuxSurfaceDesc& desc = surfRes.cachedAuxDesc();
    if (cache.depthStamp != surfRes.generation) {
      buildDepthBufferCommand(kDepthBindingDepth, desc, nullptr, cache.depth);
      // Both commands share one stamp, so they must be rebuilt together. The clear parameters do
      // not vary with the subresource and are copied out as they are.
      buildClearParamsCommand(desc, cache.clear);
      cache.depthStamp = surfRes.generation;
    }
    depth = cache.depth;
    clear = cache.clear;
    setDepthBufferLodAndLayers(desc, &sub, depth);
    return;
  }
  // Views 1-3 describe the main surface for usages 4, 1 and 1; view 4 the
  // copy surface as a target.
  constexpr uint32_t kUsage[5] = {kDepthBindingDepth, kDepthBindingDepthStencil, 1, 1, kDepthBindingDepth};
  AuxSurfaceDesc scratch;
  const AuxSurfaceDesc* desc = &surfRes.cachedAuxDesc();
  if (view == kActionViewCopySource) {
    surfRes.describeAux(surfRes.copyMachine.copySurface, scratch);
    desc = &scratch;
  }
  // A view past the table takes the usage of entry 0. These commands are not cached, so the
  // subresource goes straight into the build.
  buildDepthBufferCommand(kUsage[view < 5 ? view : 0], *desc, &sub, depth);
  buildClearParamsCommand(*desc, clear);
}

// Works like the depth variant, with its own commands and stamp, so a tracking can hold both sets
// without one displacing the other. Only the depth command gets the level and layers; the stencil
// command is handed out unchanged.
void buildActionStencilBufferCommands(AuxActionStateCache& cache, uint32_t view, SurfRes& surfRes, uint32_t id,
                                      DepthBufferCommand& depth, StencilBufferCommand& stencil) {
  const SurfaceSubresource sub = subresourceOfPackedId(id);
  if (view == kActionViewMain) {
    const AuxSurfaceDesc& desc = surfRes.cachedAuxDesc();
    if (cache.stencilStamp != surfRes.generation) {
      buildDepthBufferCommand(kDepthBindingStencil, desc, nullptr, cache.stencilDepth);
      buildStencilBufferCommand(kDepthBindingDepth, desc, cache.stencil);
      cache.stencilStamp = surfRes.generation;
    }
    depth = cache.stencilDepth;
    stencil = cache.stencil;
    setDepthBufferLodAndLayers(desc, &sub, depth);
    return;
  }
  AuxSurfaceDesc scratch;
  const AuxSurfaceDesc* desc = &surfRes.cachedAuxDesc();
  if (view == 2) {
    surfRes.describeAux(surfRes.copyMachine.copySurface, scratch);
    desc = &scratch;
  }
  buildDepthBufferCommand(1, *desc, &sub, depth);
  buildStencilBufferCommand(1, *desc, stencil);
}

// Chooses between three ways to clear. Mode 0 is a fast clear, which passes no rectangle and so
// addresses the level as a whole. Other modes try to split the rectangle for an optimised fill,
// and fall back to a plain fill with the aux when no split applies.
int32_t SurfResStateMachine::clearColor(const SurfaceAccessContext& ctx, int32_t mode, const SurfResRect& rect,
                                        const ClearValue& value, uint32_t channelMask) {
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  ActionOverride o;
  o.srgb = ctx.srgbWrite;
  SurfaceState state{};
  // Without an sRGB write the override is null, which the builder reads as sRGB byte 0 and no
  // other change.
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewClear, surfRes, id, ctx.srgbWrite ? &o : nullptr, state);
  const AuxActionServices& services = servicesOf(surfRes);
  if (mode == 0)
    return services.colorAuxOp ? services.colorAuxOp(ctx, a.level, kColorAuxFastClear, &value, channelMask, state,
                                                     a.main, a.aux)
                               : 0;
  ActionSplitClear split{};
  // Preset so that a main allocation without resource info skips the split and takes the plain
  // fill.
  split.code = kClearSplitNone;
  if (const HvqResourceInfo* info = resourceInfoOf(a.main))
    split.code = splitOptimizedClearRect(ClearSplitRect{rect.x, rect.y, rect.width, rect.height}, channelMask, a.level,
                                         clearSplitSurfaceOf(state, *info), split.left, split.middle, split.right);
  if (split.code == kClearSplitNone)
    return services.fillAuxRect ? services.fillAuxRect(ctx, &rect, value, channelMask, false, state, a.main, a.aux)
                                : 0;
  // The colour is packed in the format of the state just built, so an sRGB write and a linear one
  // can give different words. The split fill receives no aux allocation.
  packReplicatedClearColor(value.color, state.get(SurfaceField::SurfaceFormat), split.replicated);
  return services.fillSplitClearRects ? services.fillSplitClearRects(ctx, split, value, state, a.main) : 0;
}

// Draws the surface onto itself: the source state reads through the aux, and the target state is
// the same one with its aux mode cleared, so the samples are written back uncompressed.
int32_t SurfResStateMachine::decompressMsaaColor(const SurfaceAccessContext& ctx) {
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  const ActionOverride o = srgbOverride(*this, ctx, false);
  SurfaceState state{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMain, surfRes, id, o.srgb ? &o : nullptr, state);
  SurfaceState plain = state;
  plain.set(SurfaceField::AuxMode, 0);
  return blitOf(*this, ctx, AuxBlit::ResolveByDraw, blitOperands(a.main, a.aux, &state, a.main, nullptr, &plain));
}

// Runs the requested aux operation on the machine's level with all four channels. No clear value
// is given, as nothing new is being cleared.
int32_t SurfResStateMachine::resolveColor(const SurfaceAccessContext& ctx, int32_t op) {
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  const ActionOverride o = srgbOverride(*this, ctx, false);
  SurfaceState state{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMain, surfRes, id, o.srgb ? &o : nullptr, state);
  const AuxActionServices& services = servicesOf(surfRes);
  return services.colorAuxOp ? services.colorAuxOp(ctx, a.level, op, nullptr, kAllChannels, state, a.main, a.aux) : 0;
}

// Reads the main surface with its aux and writes the copy surface without one. The target override
// is always passed because it carries the aux-off marks; the source override matters only for
// sRGB.
int32_t SurfResStateMachine::copyColorToCopySurface(const SurfaceAccessContext& ctx) {
  if (gated(kGateColorCopies))
    return 0;
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  const ActionOverride source = srgbOverride(*this, ctx, false);
  const ActionOverride target = srgbOverride(*this, ctx, true);
  SurfaceState from{}, to{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMainSource, surfRes, id, source.srgb ? &source : nullptr,
                          from);
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewCopyTarget, surfRes, id, &target, to);
  AuxBlitOperands operands = blitOperands(a.main, a.aux, &from, a.copy, nullptr, &to);
  // Points at the tracking's pending clear rather than copying it, so the tracking must stay in
  // place until the blit service returns. The opposite copy does not set it.
  operands.clearColor = &surfRes.lifecycle.pendingClear;
  return blitOf(*this, ctx, AuxBlit::ResolveIntoCopy, operands);
}

// The reverse copy: the main surface is now the target and keeps its aux, so its state can come
// from the cache, while the copy surface is read without aux.
int32_t SurfResStateMachine::copyColorFromCopySurface(const SurfaceAccessContext& ctx) {
  if (gated(kGateColorCopies))
    return 0;
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  const ActionOverride target = srgbOverride(*this, ctx, false);
  const ActionOverride source = srgbOverride(*this, ctx, true);
  SurfaceState from{}, to{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMain, surfRes, id, target.srgb ? &target : nullptr, to);
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewCopySource, surfRes, id, &source, from);
  return blitOf(*this, ctx, AuxBlit::LevelShader5, blitOperands(a.copy, nullptr, &from, a.main, a.aux, &to));
}

// Clears depth, and stencil with it when a companion names a stencil tracking. The operands hold
// pointers to the local commands, so the service has to be called before this function returns.
int32_t SurfResStateMachine::clearDepth(const SurfaceAccessContext& ctx, int32_t mode, const SurfResRect& rect,
                                        const ClearValue& value, const SurfResCompanion* companion) {
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  SurfaceState state{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMain, surfRes, id, nullptr, state);
  StencilBufferCommand stencil{};
  DepthBufferCommand stencilDepth{};
  DepthAuxOperands operands;
  SurfRes* other = companion ? companion->surfRes : nullptr;
  if (other) {
    // The stencil commands come from the companion's own cache, tracking and id; its generation
    // and subresource can differ from those of the depth surface.
    buildActionStencilBufferCommands(other->stateCache, kActionViewMain, *other, companion->id, stencilDepth, stencil);
    operands.stencil = other->binding.primary;
    operands.stencilImage = &stencil;
  }
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  // With stencil alongside, the depth command needs the usage of another view and is built afresh;
  // a depth-only clear uses the cached main view.
  buildActionDepthBufferCommands(surfRes.stateCache, other ? kActionViewMainTarget : kActionViewMain, surfRes, id, depth,
                                 clear);
  operands.depth = a.main;
  operands.hiz = a.aux;
  operands.depthImage = &depth;
  operands.clearParams = &clear;
  const AuxActionServices& services = servicesOf(surfRes);
  return services.depthStencilAuxOp ? services.depthStencilAuxOp(ctx, mode, rect, value, operands, &state) : 0;
}

namespace {

// Shared by resolveDepth and resolveHiz, which differ only in the flag handed to the service. The
// commands address the machine's subresource of the main surface.
int32_t runDepthResolve(SurfResStateMachine& machine, const SurfaceAccessContext& ctx, bool hizResolve) {
  if (gated(kGateDepth))
    return 0;
  SurfRes& surfRes = *machine.owner;
  const ActionAllocations a = allocationsOf(machine);
  SurfaceState state{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMain, surfRes, machine.id, nullptr, state);
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  buildActionDepthBufferCommands(surfRes.stateCache, kActionViewMain, surfRes, machine.id, depth, clear);
  const AuxActionServices& services = servicesOf(surfRes);
  return services.depthAuxOp ? services.depthAuxOp(ctx, a.main, a.aux, &depth, &clear, hizResolve) : 0;
}

/// A stencil copy between \p fromView and \p toView of the main surface,
/// the copy surface or the texture allocation.
int32_t runStencilCopy(SurfResStateMachine& machine, const SurfaceAccessContext& ctx, AuxBlit kind, uint32_t fromView,
                       const ActionOverride& fromOverride, uint32_t toView, const ActionOverride& toOverride) {
  if (gated(kGateStencilCopies))
    return 0;
  SurfRes& surfRes = *machine.owner;
  const ActionAllocations a = allocationsOf(machine);
  SurfaceState from{}, to{};
  buildActionSurfaceState(surfRes.stateCache, ctx, fromView, surfRes, machine.id, &fromOverride, from);
  buildActionSurfaceState(surfRes.stateCache, ctx, toView, surfRes, machine.id, &toOverride, to);
  // Must select the same surface as viewDescription does for each view; otherwise a state would
  // describe one allocation while the blit names another.
  auto allocationOf = [&](uint32_t view) {
    if (view == kActionViewCopyTarget || view == kActionViewCopySource)
      return a.copy;
    if (view == kActionViewTextureTarget || view == kActionViewTextureSource)
      return surfRes.binding.alternate;
    return a.main;
  };
  return blitOf(machine, ctx, kind, blitOperands(allocationOf(fromView), nullptr, &from, allocationOf(toView), nullptr, &to));
}

// For copies between the stencil surface and the texture allocation. In both directions the source
// is built with the aux off and the target with the retype flag.
ActionOverride stencilTextureOverride(bool auxOff, bool retype) {
  ActionOverride o;
  o.auxOff = auxOff;
  o.stencilTexture = 1;
  o.retype = retype;
  return o;
}

} // namespace

int32_t SurfResStateMachine::resolveDepth(const SurfaceAccessContext& ctx) { return runDepthResolve(*this, ctx, false); }

int32_t SurfResStateMachine::resolveHiz(const SurfaceAccessContext& ctx) { return runDepthResolve(*this, ctx, true); }

int32_t SurfResStateMachine::copyDepthToCopySurface(const SurfaceAccessContext& ctx) {
  if (gated(kGateDepth))
    return 0;
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  const ActionOverride standard = standardActionOverride();
  // Read before the source state is built, as that build may refresh the stored mode. Modes 1 and
  // 3 read the main surface with no override; any other mode uses the standard one.
  const uint32_t sampleMode = surfRes.cachedSampleMode;
  SurfaceState from{}, to{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMainSource, surfRes, id,
                          sampleMode == 1 || sampleMode == 3 ? nullptr : &standard, from);
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewCopyTarget, surfRes, id, &standard, to);
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  // The view is named for a source, but here it selects the copy surface as the depth buffer being
  // written, matching the blit's target.
  buildActionDepthBufferCommands(surfRes.stateCache, kActionViewCopySource, surfRes, id, depth, clear);
  return blitOf(*this, ctx, AuxBlit::Shader55, blitOperands(a.main, a.aux, &from, a.copy, nullptr, &to, &depth));
}

// Writes the copy surface's depth back through the main surface's depth command, with the aux as
// part of the target. The depth image is therefore the main view, which the cache can supply.
int32_t SurfResStateMachine::copyDepthFromCopySurface(const SurfaceAccessContext& ctx) {
  if (gated(kGateDepth))
    return 0;
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  const ActionOverride standard = standardActionOverride();
  SurfaceState from{}, to{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMain, surfRes, id, nullptr, to);
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewCopySource, surfRes, id, &standard, from);
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  buildActionDepthBufferCommands(surfRes.stateCache, kActionViewMain, surfRes, id, depth, clear);
  return blitOf(*this, ctx, AuxBlit::LevelShader8, blitOperands(a.copy, nullptr, &from, a.main, a.aux, &to, &depth));
}

// Clears stencil alone. The depth command built here is the one belonging to the stencil surface,
// and the write mask comes from the access context, so masked stencil bits are left to the
// operation to preserve.
int32_t SurfResStateMachine::clearStencil(const SurfaceAccessContext& ctx, const SurfResRect& rect,
                                          const ClearValue& value) {
  SurfRes& surfRes = *owner;
  const ActionAllocations a = allocationsOf(*this);
  SurfaceState state{};
  buildActionSurfaceState(surfRes.stateCache, ctx, kActionViewMain, surfRes, id, nullptr, state);
  DepthBufferCommand depth{};
  StencilBufferCommand stencil{};
  buildActionStencilBufferCommands(surfRes.stateCache, kActionViewMain, surfRes, id, depth, stencil);
  StencilAuxOperands operands;
  operands.stencil = a.main;
  operands.renderTarget = &state;
  operands.depthImage = &depth;
  operands.stencilImage = &stencil;
  operands.stencilMask = ctx.stencilClearMask;
  const AuxActionServices& services = servicesOf(surfRes);
  return services.stencilAuxOpRect ? services.stencilAuxOpRect(ctx, rect, operands, value.stencil) : 0;
}

// The gate for stencil copies is tested in runStencilCopy, so this and the three copies below
// return 0 when it is set.
int32_t SurfResStateMachine::copyStencilToCopySurface(const SurfaceAccessContext& ctx) {
  const ActionOverride standard = standardActionOverride();
  return runStencilCopy(*this, ctx, AuxBlit::StencilToCopy, kActionViewMainSource, standard, kActionViewCopyTarget,
                        standard);
}

// The main surface is the target here, so it takes the retype preset instead of the standard
// override used for the copy surface.
int32_t SurfResStateMachine::copyStencilFromCopySurface(const SurfaceAccessContext& ctx) {
  return runStencilCopy(*this, ctx, AuxBlit::StencilFromCopy, kActionViewCopySource, standardActionOverride(),
                        kActionViewMain, presetOverride(PresetOverride::Retype));
}

// Reads the binding's alternate allocation, not the copy surface, and writes the main stencil
// surface.
int32_t SurfResStateMachine::copyTextureToStencil(const SurfaceAccessContext& ctx) {
  return runStencilCopy(*this, ctx, AuxBlit::StencilFromTexture, kActionViewTextureSource,
                        stencilTextureOverride(true, false), kActionViewMain, stencilTextureOverride(false, true));
}

int32_t SurfResStateMachine::copyStencilToTexture(const SurfaceAccessContext& ctx) {
  return runStencilCopy(*this, ctx, AuxBlit::StencilToTexture, kActionViewMainSource,
                        stencilTextureOverride(true, false), kActionViewTextureTarget,
                        stencilTextureOverride(false, true));
}

} // namespace qa
