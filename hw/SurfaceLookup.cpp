//===- hw/SurfaceLookup.cpp - Surface lookup and access preparation -------===//
#include "hw/SurfaceLookup.h"

#include "core/context/Settings.h"
#include "hw/DepthStencilCommands.h"
#include "hw/SurfaceOperations.h"

namespace qa {
namespace {

// Picks the GPU allocation and hardware state for one access to a surface, after telling the
// surface's SurfRes which access is coming. Renderbuffer preparations switch the access mode, send
// an event if the event mask wants it, and then go through lookUp, which fetches the allocation
// before the state. Texture preparations notify the current plane's SurfRes without consulting a
// mask and then go through prepareTexture. The SurfRes is the shared state: its path, generation
// and cached sample mode steer which resource is chosen and whether a cached state can be reused.
// The event has to come before the lookup, so that allocation and state are read after the SurfRes
// has reacted to it.
constexpr uint32_t kMaxSurfaceKind = 9;
/// Bit of OGL_surfResHwStateCacheEnableMask that keeps kinds 0 and 1.
constexpr int32_t kCacheRenderSurfaceStates = 2;

// Depth paths (5, 6) and stencil paths (7 to 10) do not overlap. Only depth paths lead to depth
// commands, and only stencil paths can divert a texture to the alternate resource.
bool isDepthPath(int32_t path) { return path == 5 || path == 6; }
bool isStencilPath(int32_t path) { return path >= 7 && path <= 10; }

/// The prepared state a storage-backed surface gives for a kind.
uint32_t preparedStateIndex(uint32_t kind) { return kind <= 5 ? 0 : kind - 5; }

// Event numbers start at 2, so event n is bit n - 2 of the mask: event 4 tests bit 2 and event 8
// tests bit 6. An event below 2 would wrap the unsigned shift count and must not be passed. A
// surface without a mask wants nothing.
bool wants(const RenderSurfaceFields& surface, uint32_t event) {
  return surface.eventMask && ((*surface.eventMask >> (event - 2)) & 1u);
}

// While dumping is on, the render and overwrite marks of renderbuffers are sent even if the event
// mask does not want them.
bool dumping() { return settings().OGL_surfResDumpEnable != 0; }

const TextureSurfaceFields* owningTexture(const RenderSurfaceFields& surface) {
  return surface.subresource ? surface.subresource->texture : nullptr;
}

/// The first step of the renderbuffer functions with a SurfRes.
void switchAccessMode(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface) {
  SurfRes* surfRes = surface.surfRes;
  const uint32_t wanted = wantedAccessMode(ctx);
  // A SurfRes in mode 0 is never switched here, and one already in the wanted mode is left alone.
  // The owning texture goes along with the switch and is null for a surface without a subresource.
  if (surfRes && surfRes->accessMode != 0 && surfRes->accessMode != wanted)
    surfRes->switchAccessMode(ctx, wanted, owningTexture(surface));
}

/// The allocation of a SurfRes-backed surface for a surface kind.
GpuResource* surfResAllocationForKind(const SurfRes& surfRes, uint32_t kind) {
  switch (kind) {
  case 0:
  case 1:
  case 8:
  case 9:
    return surfRes.binding.allocation();
  case 2:
  case 3:
    return surfRes.secondary.allocation();
  case 4:
  case 5:
    return surfRes.binding.altResource();
  // Kinds 6 and 7 land here, so a SurfRes-backed surface produces no state for them; only prepared
  // storage states cover those two.
  default:
    return nullptr;
  }
}

// Storage takes precedence: when a surface has storage, its SurfRes is not consulted for the
// secondary or alternate kind. The alternate resource exists only without storage and the extra
// one only with it. Unlisted numbers, such as 3, give null, which callers treat as not found.
GpuResource* allocationForKind(const RenderSurfaceFields& surface, uint32_t allocationKind) {
  const SurfaceStorageFields* storage = surface.storage;
  const SurfRes* surfRes = surface.surfRes;
  switch (allocationKind) {
  case kAllocationMain:
    return getPrimaryResource(surface);
  case kAllocationSecondary:
    return storage ? storage->stencilAllocation : surfRes ? surfRes->secondary.allocation() : nullptr;
  case kAllocationAlternate:
    return !storage && surfRes ? surfRes->binding.altResource() : nullptr;
  case kAllocationExtra:
    return storage ? storage->extraAllocation : nullptr;
  default:
    return nullptr;
  }
}

/// The cached kind-0 or kind-1 state, rebuilt when the cache is off, the
/// SurfRes moved on or the sRGB-write byte changed.
uint32_t cachedRenderSurfaceState(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface, uint32_t kind,
                                  SurfaceState& out) {
  // Without a state block there is nowhere to keep an entry, so the state is built straight into
  // the caller's output on each call.
  if (!surface.stateBlock)
    return buildSurfaceState(nullptr, ctx, ctx.srgbWrite, kind, surface, nullptr, out) ? 1 : 0;
  // The kind indexes the array directly and surfRes is dereferenced on the next line. The caller
  // must therefore have narrowed the kind to 0 or 1 and checked that a SurfRes exists.
  CachedSurfaceState& entry = surface.stateBlock->states[kind];
  const uint32_t generation = surface.surfRes->generation;
  const bool cacheOn = (settings().OGL_surfResHwStateCacheEnableMask & kCacheRenderSurfaceStates) != 0;
  // The entry's key is the SurfRes generation plus the sRGB-write byte. With stamp 7 and
  // generation 8 the state is rebuilt and stamped 8; the next call at generation 8 with the same
  // byte only copies it. With the cache off, each call rebuilds into the entry.
  if (!cacheOn || entry.stamp != generation || entry.srgbWrite != ctx.srgbWrite) {
    if (!buildSurfaceState(surface.stateBlock, ctx, ctx.srgbWrite, kind, surface, nullptr, entry.state))
      return 0;
    // The key is updated only after a successful build, so an entry that was stale stays stale
    // after a failure and the next call tries again.
    entry.stamp = generation;
    entry.srgbWrite = ctx.srgbWrite;
  }
  out = entry.state;
  return 1;
}

/// The allocation and state of one renderbuffer preparation; kind above 9
/// looks up no state.
uint32_t lookUp(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface, uint32_t allocationKind,
                uint32_t surfaceKind, const SurfaceViewParams* view, SurfaceState& out, GpuResource*& allocation,
                GpuResource*& primary) {
  // The allocation outputs are filled before the state is looked up. A result of 0 from the later
  // steps therefore does not mean that allocation and primary are untouched.
  if (!getAttachmentBufferByKind(surface, allocationKind, allocation, primary))
    return 0;
  if (surfaceKind > kMaxSurfaceKind)
    return 0;
  return getRenderbufferSurfaceByKind(ctx, surface, surfaceKind, view, out);
}

/// Sends the sample event the SurfRes wants, by the sample decision.
void sendWantedSampleEvent(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface) {
  SurfRes& surfRes = *surface.surfRes;
  // The decision is made even when neither event is wanted, because it selects which mask bit to
  // test. It also refreshes the cached sample mode that later sampling decisions start from.
  if (decideSampleWithAux(ctx, surfRes)) {
    if (wants(surface, kSurfResSampleWithAux))
      surfRes.notifySampleWithAux(&ctx, surface.subresource);
  } else if (wants(surface, kSurfResSampleWithoutAux)) {
    surfRes.notifySampleWithoutAux(&ctx, surface.subresource);
  }
}

void sendWantedBindRenderTarget(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface) {
  if (!surface.surfRes)
    return;
  // The mode switch does not depend on the event mask; only the notification after it does.
  switchAccessMode(ctx, surface);
  if (wants(surface, kSurfResBindRenderTarget))
    surface.surfRes->notifyBindRenderTarget(&ctx, surface.subresource);
}

/// The texture's SurfRes when the texture is neither an external image nor
/// without one for its current plane.
SurfRes* trackedPlane(const TextureSurfaceFields& texture) {
  // An external image has its first plane surface set, and that alone makes the result null,
  // whatever currentPlaneSurfRes would return.
  return texture.planeSurfaces[0] ? nullptr : currentPlaneSurfRes(texture);
}

/// A texture preparation after its event: the allocations, then the
/// states of \p bindingType.
uint32_t prepareTexture(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture, uint32_t kind,
                        uint32_t bindingType, const SurfaceSubresource* sub, const SurfaceViewParams* view,
                        SurfaceState& out, uint8_t* depthBuilt, DepthBufferCommand* depth, ClearParamsCommand* clear,
                        GpuResource*& allocation, GpuResource*& auxAllocation) {
  // For an external image this succeeds and fills both allocations, yet the next check still
  // returns 0 because no state is built for such a texture. Callers can thus receive allocations
  // together with a result of 0.
  const uint32_t found = getTextureSurfaceByKind(ctx, texture, kind, allocation, auxAllocation);
  if (!found || !trackedPlane(texture))
    return 0;
  // depthBuilt selects the variant: when it is given, depth and clear are dereferenced too, so the
  // three pointers must be passed together or all be null.
  if (depthBuilt)
    return buildTextureTargetStates(ctx, texture, bindingType, sub, view, out, *depthBuilt, *depth, *clear);
  return buildTextureBlitSurfaceState(ctx, texture, bindingType, sub, view, out);
}

} // namespace

uint32_t getRenderbufferSurfaceByKind(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface, uint32_t kind,
                                      const SurfaceViewParams* view, SurfaceState& out) {
  if (kind > kMaxSurfaceKind)
    return 0;
  // Storage-backed surfaces ignore the view and the sRGB-write byte, since their states were
  // prepared earlier and are only copied. Without a device resource there is no state to give.
  if (surface.storage) {
    if (!surface.storage->deviceResource)
      return 0;
    // Kinds 0 to 5 share entry 0, and kinds 6 to 9 use entries 1 to 4. The kind check at the top
    // thus also keeps this index at 4 or below.
    out = surface.storage->preparedStates[preparedStateIndex(kind)];
    return 1;
  }
  SurfRes* surfRes = surface.surfRes;
  if (!surfRes || !surfResAllocationForKind(*surfRes, kind))
    return 0;
  // The cache key does not include the view, so a request with a view has to bypass the cache or
  // it could return a state built for another view. Kinds 2 and up are built afresh each time.
  if (kind >= 2 || view)
    return buildSurfaceState(surface.stateBlock, ctx, ctx.srgbWrite, kind, surface, view, out) ? 1 : 0;
  return cachedRenderSurfaceState(ctx, surface, kind, out);
}

// Both outputs keep their old values when nothing is found. For kinds other than main, primary is
// left alone even on success, so a caller must not read it as belonging to the allocation just
// returned.
bool getAttachmentBufferByKind(const RenderSurfaceFields& surface, uint32_t allocationKind, GpuResource*& allocation,
                               GpuResource*& primary) {
  GpuResource* found = allocationForKind(surface, allocationKind);
  if (!found)
    return false;
  allocation = found;
  if (allocationKind == kAllocationMain)
    primary = getPrimaryResource(surface);
  return true;
}

bool getAttachmentBufferByKindForBlit(const RenderSurfaceFields& surface, uint32_t allocationKind,
                                      GpuResource*& allocation, GpuResource*& extra, GpuResource*& primary) {
  if (!getAttachmentBufferByKind(surface, allocationKind, allocation, primary))
    return false;
  // Only the main kind resets extra; after another kind it still holds what the caller put there.
  if (allocationKind == kAllocationMain)
    extra = nullptr;
  return true;
}

uint32_t getTextureSurfaceByKind(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture, uint32_t kind,
                                 GpuResource*& allocation, GpuResource*& auxAllocation) {
  // An external image ignores the requested kind. A single-plane image reports its only plane as
  // the aux allocation too, so auxAllocation is not null here.
  if (texture.planeSurfaces[0]) {
    allocation = texture.planeSurfaces[0];
    auxAllocation = texture.planeSurfaces[1] ? texture.planeSurfaces[1] : texture.planeSurfaces[0];
    return 1;
  }
  const SurfRes* surfRes = currentPlaneSurfRes(texture);
  if (!surfRes)
    return 0;
  GpuResource* main = surfRes->binding.allocation();
  GpuResource* alternate = surfRes->binding.altResource();
  GpuResource* found = nullptr;
  const int32_t path = surfRes->path;
  switch (kind) {
  case kTextureSample:
    // Stencil paths 7 to 10 are sampled from the alternate resource when the context cannot sample
    // stencil natively. buildTextureTargetStates repeats this test to choose its description, so
    // the two must change together.
    found = isStencilPath(path) && !canSampleStencilNatively(ctx) ? alternate : main;
    break;
  case kTextureRender:
    // Paths 7 and 9 ask isSingleSampled with false, paths 8 and 10 with true. For path 8, a false
    // answer to isSingleSampled(ctx, true) selects the alternate resource and a true answer the
    // main one. Other paths render into the main allocation.
    if (path == 7 || path == 9)
      found = !isSingleSampled(ctx, false) ? alternate : main;
    else if (path == 8 || path == 10)
      found = !isSingleSampled(ctx, true) ? alternate : main;
    else
      found = main;
    break;
  case kTextureRenderAlternate:
  case kTextureSampleAlternate:
    found = alternate;
    break;
  default:
    break;
  }
  // An unknown kind and a missing resource both end here with the outputs untouched. The aux
  // allocation is not checked and is handed on as the SurfRes reports it.
  if (!found)
    return 0;
  allocation = found;
  auxAllocation = surfRes->auxInUse();
  return 1;
}

// Cached modes 3 and 4 are final answers, yes and no, and skip the query. Any other mode is asked
// again on the next call: a query returning 1 gives true and stores 1, but the following call
// queries once more, while a stored 3 answers directly from then on.
bool decideSampleWithAux(const SurfaceAccessContext& ctx, SurfRes& surfRes) {
  if (surfRes.cachedSampleMode == 3)
    return true;
  if (surfRes.cachedSampleMode == 4)
    return false;
  const uint32_t mode = surfRes.queryAuxSampleMode(ctx);
  surfRes.cachedSampleMode = mode;
  return mode == 1 || mode == 3;
}

// Aux-usage kinds 1, 4 and 5 are sampled without aux, and kind 10 follows the sample decision.
// Other kinds leave the view as it is. The policy can only turn ignoreAux on, and a view that
// already has it set returns before any query is made.
void applySamplingPolicy(const SurfaceAccessContext& ctx, SurfRes& surfRes, SurfaceViewParams& view) {
  if (view.ignoreAux)
    return;
  switch (surfRes.auxUsageKind) {
  case 1:
  case 4:
  case 5:
    view.ignoreAux = 1;
    break;
  case 10:
    view.ignoreAux = decideSampleWithAux(ctx, surfRes) ? 0 : 1;
    break;
  default:
    break;
  }
}

uint32_t buildTextureTargetStates(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                  uint32_t bindingType, const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                  SurfaceState& out, uint8_t& depthBuilt, DepthBufferCommand& depth,
                                  ClearParamsCommand& clear) {
  SurfRes* surfRes = trackedPlane(texture);
  // The range test relies on the four binding types being the consecutive values 3 to 6. These
  // early returns write no output, not even depthBuilt, so a caller must check the result before
  // reading it.
  if (!surfRes || !ctx.indirectState || bindingType < kTextureSample || bindingType > kTextureSampleAlternate)
    return 0;
  // The policy and the stencil handling below change view fields, so they work on a copy; a null
  // view starts from default values.
  SurfaceViewParams local = view ? *view : SurfaceViewParams{};
  AuxSurfaceDesc alternate;
  surfRes->describeAux(surfRes->binding.altResource(), alternate);
  const int32_t path = surfRes->path;
  // The alternate description is the starting point, and the main sample and render cases replace
  // it with the cached one when the main resource is used. Both alternate binding types keep it.
  const AuxSurfaceDesc* desc = &alternate;
  uint32_t mode = kSurfaceModeRender;
  bool depthTarget = false;
  switch (bindingType) {
  case kTextureSample:
    applySamplingPolicy(ctx, *surfRes, local);
    // When stencil cannot be sampled natively, the alternate description stays and level0Geometry
    // is forced on to go with it. A view that already asked for level-0 geometry takes the same
    // branch.
    if (local.level0Geometry || (isStencilPath(path) && !canSampleStencilNatively(ctx)))
      local.level0Geometry = 1;
    else
      desc = &surfRes->cachedAuxDesc();
    mode = kSurfaceModeSampling;
    break;
  case kTextureRender:
    // For a stencil path the sample test picks one of two flags. If single-sampled, the separate
    // stencil target is allowed and the cached description is used; if not, level0Geometry is set
    // and the alternate one stays. The path lies in 7 to 10 here, so 8 and 10 pass true and 7 and
    // 9 false, matching getTextureSurfaceByKind. A view that sets either flag itself skips the
    // test.
    if (!local.level0Geometry && !local.allowSeparateStencilTarget && isStencilPath(path)) {
      const bool singleSampled = isSingleSampled(ctx, path == 8 || path == 10);
      local.level0Geometry = !singleSampled;
      local.allowSeparateStencilTarget = singleSampled;
    }
    if (!local.level0Geometry)
      desc = &surfRes->cachedAuxDesc();
    depthTarget = isDepthPath(path);
    break;
  case kTextureRenderAlternate:
    depthTarget = isDepthPath(path);
    break;
  // The range check above leaves only kTextureSampleAlternate for this case. It applies the
  // sampling policy but keeps the alternate description.
  default:
    applySamplingPolicy(ctx, *surfRes, local);
    mode = kSurfaceModeSampling;
    break;
  }
  encodeSurfaceState(*ctx.indirectState, path < 5, mode, *desc, sub, &local, out);
  depthBuilt = 0;
  // Depth commands need a render binding type on path 5 or 6 and a view that does not set
  // allowDepthStencilTarget. They use the same description as the surface state, so both describe
  // one resource.
  if (depthTarget && !local.allowDepthStencilTarget) {
    buildDepthBufferCommand(kDepthBindingDepth, *desc, sub, depth);
    buildClearParamsCommand(*desc, clear);
    depthBuilt = 1;
  }
  return 1;
}

// Runs the full build with local depth outputs that are then dropped, so both variants choose
// description, mode and view flags in the same way.
uint32_t buildTextureBlitSurfaceState(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                      uint32_t bindingType, const SurfaceSubresource* sub,
                                      const SurfaceViewParams* view, SurfaceState& out) {
  uint8_t depthBuilt = 0;
  DepthBufferCommand depth;
  ClearParamsCommand clear;
  return buildTextureTargetStates(ctx, texture, bindingType, sub, view, out, depthBuilt, depth, clear);
}

uint32_t prepareRenderbufferForSampling(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                        uint32_t allocationKind, const SurfaceViewParams* view, SurfaceState& out,
                                        GpuResource*& allocation, GpuResource*& primary) {
  // A surface without a SurfRes, such as one backed by storage alone, has nobody to notify and
  // goes straight to the lookup.
  if (surface.surfRes) {
    switchAccessMode(ctx, surface);
    sendWantedSampleEvent(ctx, surface);
  }
  // Surface kind 1 can be served from the state cache when no view is given; kind 3, used for
  // every other allocation kind, is built anew unless storage has it prepared.
  const uint32_t kind = allocationKind == kAllocationMain ? 1 : 3;
  return lookUp(ctx, surface, allocationKind, kind, view, out, allocation, primary);
}

uint32_t prepareRenderbufferForAccessKind(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                          uint32_t allocationKind, const SurfaceViewParams* view, SurfaceState& out,
                                          GpuResource*& allocation, GpuResource*& primary) {
  SurfRes* surfRes = surface.surfRes;
  const bool sampling = allocationKind == kAllocationMain || allocationKind == kAllocationAlternate;
  const bool readWrite = allocationKind == kAllocationSecondary;
  // The extra allocation kind matches neither access, so it causes no mode switch and no event.
  // Main and alternate count as sampling without aux, with no sample decision made; secondary
  // counts as read-write.
  if (surfRes && (sampling || readWrite)) {
    switchAccessMode(ctx, surface);
    if (sampling && wants(surface, kSurfResSampleWithoutAux))
      surfRes->notifySampleWithoutAux(&ctx, surface.subresource);
    if (readWrite && wants(surface, kSurfResReadWrite))
      surfRes->notifyReadWrite(&ctx, surface.subresource);
  }
  // Kinds 1, 2 and 4 look up surface kinds 1, 3 and 5; the others none.
  const uint32_t kind = allocationKind == kAllocationMain        ? 1
                        : allocationKind == kAllocationSecondary ? 3
                        : allocationKind == kAllocationAlternate ? 5
                                                                 : kMaxSurfaceKind + 1;
  // The extra kind arrives here as surface kind 10, which lookUp rejects after fetching the
  // allocation. The caller then gets the storage's extra allocation but a result of 0 and no
  // state.
  return lookUp(ctx, surface, allocationKind, kind, view, out, allocation, primary);
}

uint32_t prepareRenderbufferForBlitWrite(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                         const SurfaceViewParams* view, SurfaceState& out, GpuResource*& allocation,
                                         GpuResource*& primary) {
  sendWantedBindRenderTarget(ctx, surface);
  // Surface kind 0 is the cacheable render state, so repeated blit writes without a view can reuse
  // it until the SurfRes generation or the sRGB-write byte changes.
  return lookUp(ctx, surface, kAllocationMain, 0, view, out, allocation, primary);
}

uint32_t prepareRenderbufferForBlitWriteWithDepth(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                                  const SurfaceViewParams* view, SurfaceState& out,
                                                  uint8_t& depthBuilt, DepthBufferCommand& depth,
                                                  ClearParamsCommand& clear, GpuResource*& allocation,
                                                  GpuResource*& primary) {
  sendWantedBindRenderTarget(ctx, surface);
  const uint32_t result = lookUp(ctx, surface, kAllocationMain, 0, view, out, allocation, primary);
  if (!result)
    return 0;
  // Storage answers for itself whenever it is present, and the SurfRes path counts only without
  // it. depthBuilt is written only once the lookup has succeeded, and becomes 1 only if the depth
  // commands were really produced.
  const bool depthSurface = surface.storage ? surface.storage->isDepth != 0
                                            : surface.surfRes && isDepthPath(surface.surfRes->path);
  depthBuilt = depthSurface && getRenderSurfaceDepthCommands(surface, 0, depth, clear) ? 1 : 0;
  return result;
}

uint32_t prepareRenderbufferForRead(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                    uint32_t allocationKind, const SurfaceViewParams* view, uint32_t readArgument,
                                    SurfaceState& out, GpuResource*& allocation, GpuResource*& primary) {
  if (surface.surfRes) {
    switchAccessMode(ctx, surface);
    if (wants(surface, kSurfResRead))
      surface.surfRes->notifyRead(&ctx, surface.subresource, readArgument);
  }
  // Reads use the even surface kinds: main gives 0, secondary 2 and alternate 4, one below the
  // kinds 1, 3 and 5 of prepareRenderbufferForAccessKind. The extra allocation falls back to kind
  // 0.
  const uint32_t kind = allocationKind == kAllocationSecondary   ? 2
                        : allocationKind == kAllocationAlternate ? 4
                                                                 : 0;
  return lookUp(ctx, surface, allocationKind, kind, view, out, allocation, primary);
}

void markRenderbufferRendered(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface) {
  if (!surface.surfRes)
    return;
  // The access mode is switched even when the render event turns out not to be wanted.
  switchAccessMode(ctx, surface);
  if (wants(surface, kSurfResRender) || dumping())
    surface.surfRes->notifyRender(&ctx, surface.subresource, 0);
}

// Unlike the render mark, this one does not switch the access mode. A result of 0 can mean that no
// event was sent or that the event itself returned 0.
uint32_t markRenderbufferOverwritten(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface) {
  if (!surface.surfRes || !(wants(surface, kSurfResOverwrite) || dumping()))
    return 0;
  return surface.surfRes->notifyOverwrite(&ctx, surface.subresource);
}

uint32_t prepareTextureForSamplingAndBuildSurface(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                                  const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                                  SurfaceState& out, GpuResource*& allocation,
                                                  GpuResource*& auxAllocation) {
  // The event follows the same decision that applySamplingPolicy later consults for aux-usage kind
  // 10. Modes 3 and 4 come from the cache both times, while other modes are queried again there.
  // The event goes out before any check that can return 0, so a failed preparation may already
  // have notified the SurfRes.
  if (SurfRes* surfRes = currentPlaneSurfRes(texture)) {
    if (decideSampleWithAux(ctx, *surfRes))
      surfRes->notifySampleWithAux(&ctx, sub);
    else
      surfRes->notifySampleWithoutAux(&ctx, sub);
  }
  return prepareTexture(ctx, texture, kTextureSample, kTextureSample, sub, view, out, nullptr, nullptr, nullptr,
                        allocation, auxAllocation);
}

uint32_t prepareTextureForReadWriteAndBuildSurface(const SurfaceAccessContext& ctx,
                                                   const TextureSurfaceFields& texture, const SurfaceSubresource* sub,
                                                   const SurfaceViewParams* view, SurfaceState& out,
                                                   GpuResource*& allocation, GpuResource*& auxAllocation) {
  if (SurfRes* surfRes = currentPlaneSurfRes(texture))
    surfRes->notifyReadWrite(&ctx, sub);
  // Read-write access goes through the alternate resource for both the allocation and the state,
  // and the sampling policy still applies to it.
  return prepareTexture(ctx, texture, kTextureSampleAlternate, kTextureSampleAlternate, sub, view, out, nullptr,
                        nullptr, nullptr, allocation, auxAllocation);
}

uint32_t prepareTextureForBlitWriteAndBuildStates(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                                  const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                                  SurfaceState& out, uint8_t& depthBuilt, DepthBufferCommand& depth,
                                                  ClearParamsCommand& clear, GpuResource*& allocation,
                                                  GpuResource*& auxAllocation) {
  // Same event and binding type as prepareTextureForBlitWriteAndBuildSurface, but the depth
  // outputs are passed on. On a result of 0, depthBuilt may not have been written.
  if (SurfRes* surfRes = currentPlaneSurfRes(texture))
    surfRes->notifyBindRenderTarget(&ctx, sub);
  return prepareTexture(ctx, texture, kTextureRender, kTextureRender, sub, view, out, &depthBuilt, &depth, &clear,
                        allocation, auxAllocation);
}

uint32_t prepareTextureForBlitWriteAndBuildSurface(const SurfaceAccessContext& ctx,
                                                   const TextureSurfaceFields& texture, const SurfaceSubresource* sub,
                                                   const SurfaceViewParams* view, SurfaceState& out,
                                                   GpuResource*& allocation, GpuResource*& auxAllocation) {
  if (SurfRes* surfRes = currentPlaneSurfRes(texture))
    surfRes->notifyBindRenderTarget(&ctx, sub);
  // The null depth pointers make prepareTexture take the blit variant, so a depth texture gets its
  // surface state here without depth commands.
  return prepareTexture(ctx, texture, kTextureRender, kTextureRender, sub, view, out, nullptr, nullptr, nullptr,
                        allocation, auxAllocation);
}

uint32_t prepareTextureForReadAndBuildSurface(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                              const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                              uint32_t readArgument, SurfaceState& out, GpuResource*& allocation,
                                              GpuResource*& auxAllocation) {
  if (SurfRes* surfRes = currentPlaneSurfRes(texture))
    surfRes->notifyRead(&ctx, sub, readArgument);
  // The read is described as a render-mode state of the alternate resource, so no sampling policy
  // is applied and ignoreAux stays as the view has it.
  return prepareTexture(ctx, texture, kTextureRenderAlternate, kTextureRenderAlternate, sub, view, out, nullptr,
                        nullptr, nullptr, allocation, auxAllocation);
}

uint32_t markTextureRendered(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                             const SurfaceSubresource* sub) {
  SurfRes* surfRes = currentPlaneSurfRes(texture);
  // The dump setting plays no part here, since texture marks are sent whenever the current plane
  // has a SurfRes. A 0 may come from the event or from there being no SurfRes.
  return surfRes ? surfRes->notifyRender(&ctx, sub, 0) : 0;
}

uint32_t markTextureOverwritten(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                const SurfaceSubresource* sub) {
  SurfRes* surfRes = currentPlaneSurfRes(texture);
  return surfRes ? surfRes->notifyOverwrite(&ctx, sub) : 0;
}

} // namespace qa
