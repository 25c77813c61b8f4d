//===- hw/SurfRes.cpp - The surface resource record of a split storage ----===//
#include "hw/SurfRes.h"

#include "core/context/DriverMutexes.h"
#include "core/context/Settings.h"
#include "hw/DepthStencilCommands.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"
#include "hw/SurfaceLookup.h"
#include "hw/SurfaceStates.h"
#include "hw/aux/AuxRules.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>

namespace qa {

namespace {

std::atomic<uint32_t> nextDescGeneration{1};
std::atomic<uint32_t> nextTrackingGeneration{1};

/// queryAuxSampleMode answers.
constexpr uint32_t kSampleThroughAux = 3;
constexpr uint32_t kResolveBeforeSampling = 4;

/// Surface types of the resource types 1 to 8.
constexpr int32_t kSurfaceTypeByResourceType[] = {
    kSurfaceType1D, kSurfaceType2D,     kSurfaceType3D,   kSurfaceTypeCube,
    kSurfaceTypeNull, kSurfaceTypeBuffer, kSurfaceTypeNull, kSurfaceType2D,
};

int32_t surfaceTypeOf(HvqResourceType type) {
  return type >= 1 && type <= 8 ? kSurfaceTypeByResourceType[type - 1] : int32_t(kSurfaceTypeNull);
}

} // namespace

void clearAuxSurfaceDesc(AuxSurfaceDesc& desc) {
  desc = AuxSurfaceDesc{};
  desc.generation = nextDescGeneration.fetch_add(1, std::memory_order_relaxed);
  desc.surfResPath = -1;
}

namespace {

/// The subresources a tracking follows; a cube array is tracked as six
/// layers of one face per cube, as its 2D-array layout gives, so that each
/// layer-face has a machine of its own, named by its layer-face index as
/// the layer and face 0.
struct SurfResShape {
  uint32_t layoutKind, levels, faces, layers, depth;
};

SurfResShape shapeOf(const SurfResCreateInfo& info) {
  SurfResShape shape{info.layoutKind, std::max(info.levels, 1u), std::max(info.faces, 1u),
                     std::max(info.layers, 1u), std::max(info.depth, 1u)};
  if (shape.faces == 6 && shape.layers > 1) {
    shape.layers *= 6;
    shape.faces = 1;
  }
  return shape;
}

uint32_t machinesOfLevel(const SurfResShape& shape, uint32_t level) {
  if (shape.layoutKind == kSurfResLayout3D) return shape.faces * std::max(shape.depth >> level, 1u);
  return shape.layoutKind <= 3 ? shape.faces * shape.layers : 0;
}

/// Fills the level runs and machine counts of \p surfRes; false when its
/// machines cannot be allocated.
bool makeMachines(SurfRes& surfRes, const SurfResShape& shape) {
  uint32_t total = 0;
  for (uint32_t level = 0; level < shape.levels; ++level) {
    const uint32_t count = machinesOfLevel(shape, level);
    surfRes.levelRuns[level] = SurfResLevelRun{total, count};
    total += count;
  }
  surfRes.levelCount = shape.levels;
  surfRes.machineCount = total;
  surfRes.faces = shape.faces;
  surfRes.layers = shape.layers;
  surfRes.depth = shape.depth;
  if (total <= 1) return true;
  surfRes.machineArray.reset(new (std::nothrow) SurfResStateMachine[total]);
  surfRes.machines = surfRes.machineArray.get();
  return surfRes.machines != nullptr;
}

/// Attaches every machine in \p firstState, level by level, then face,
/// layer and slice.
void attachMachines(SurfRes& surfRes, uint32_t layoutKind, int32_t firstState) {
  for (uint32_t level = 0; level < surfRes.levelCount; ++level) {
    const SurfResLevelRun run = surfRes.levelRuns[level];
    const bool sliced = layoutKind == kSurfResLayout3D;
    const uint32_t layers = sliced ? 1 : surfRes.layers;
    const uint32_t slices = sliced ? run.count / surfRes.faces : run.count ? 1 : 0;
    SurfResStateMachine* machine = surfRes.machines + run.first;
    for (uint32_t face = 0; face < surfRes.faces; ++face)
      for (uint32_t layer = 0; layer < layers; ++layer)
        for (uint32_t slice = 0; slice < slices; ++slice)
          (machine++)->attach(&surfRes, surfRes.path, firstState, surfRes.eventLists, level, face, layer, slice,
                              0);
  }
}

} // namespace

int32_t surfResPathOf(uint32_t glInternalFormat, uint32_t samples, int32_t resourceKind) {
  const bool single = samples < 2;
  switch (glInternalFormat) {
  case GL_STENCIL_INDEX:
  case GL_STENCIL_INDEX1:
  case GL_STENCIL_INDEX4:
  case GL_STENCIL_INDEX8:
  case GL_STENCIL_INDEX16:
    if (resourceKind == kSurfResTexturePlane) return single ? 9 : 10;
    return single ? 7 : 8;
  case GL_DEPTH_COMPONENT:
  case GL_DEPTH_COMPONENT16:
  case GL_DEPTH_COMPONENT24:
  case GL_DEPTH_COMPONENT32:
  case GL_DEPTH_COMPONENT32F:
    return single ? 5 : 6;
  case GL_DEPTH_STENCIL:
  case GL_DEPTH24_STENCIL8:
  case GL_DEPTH32F_STENCIL8:
    return kSurfResNoPath;
  default:
    return single ? 0 : kSurfResPathMultisampleColor;
  }
}

namespace {

/// Whether the texture-plane setting of \p path lets it be tracked;
/// multisampled stencil planes only from 2 up.
bool texturePathAllowed(int32_t path) {
  const SettingsValues& s = settings();
  switch (path) {
  case 0: return s.OGL_surfResPathTextureResourceColorNonMsaa != 0;
  case 4: return s.OGL_surfResPathTextureResourceColorMsaa != 0;
  case 5: return s.OGL_surfResPathTextureResourceDepthNonMsaa != 0;
  case 6: return s.OGL_surfResPathTextureResourceDepthMsaa != 0;
  case 7:
  case 9: return s.OGL_surfResPathTextureResourceStencilNonMsaa != 0;
  case 8:
  case 10: return s.OGL_surfResPathTextureResourceStencilMsaa >= 2;
  default: return false;
  }
}

/// Whether a surface of \p info on \p path is tracked at all.
bool isTracked(const SurfResCreateInfo& info, int32_t path) {
  if (path == kSurfResNoPath) return false;
  switch (info.resourceKind) {
  case kSurfResWindowBuffer:
  case kSurfResWindowBufferAlt:
    return settings().OGL_surfResPathDefaultFbo != 0;
  case kSurfResRenderbuffer:
    return true;
  default:
    // A multisampled array has one sample layout for all its layers that
    // only the multisample colour path follows.
    return texturePathAllowed(path) &&
           (path == kSurfResPathMultisampleColor || info.samples < 2 || info.layers < 2);
  }
}

SurfRes* failCreate(SurfResCreateStatus* status, SurfResCreateStatus why) {
  if (status) *status = why;
  return nullptr;
}

} // namespace

SurfRes* createSurfRes(const SurfResCreateInfo& info, SurfResCreateStatus* status) {
  if (info.resourceKind < kSurfResWindowBuffer || info.resourceKind > kSurfResTexturePlane)
    return failCreate(status, kSurfResInvalidKind);
  const int32_t path = surfResPathOf(info.glInternalFormat, info.samples, info.resourceKind);
  if (!isTracked(info, path) || info.levels > kSurfResMaxLevels) return failCreate(status, kSurfResUntracked);
  // Window buffers and renderbuffers are one subresource whatever they are
  // given.
  SurfResCreateInfo shape = info;
  if (info.resourceKind != kSurfResTexturePlane) shape.levels = shape.faces = shape.layers = shape.depth = 1;
  std::unique_ptr<SurfRes> surfRes(new (std::nothrow) SurfRes());
  if (!surfRes || !makeMachines(*surfRes, shapeOf(shape))) return failCreate(status, kSurfResOutOfMemory);
  surfRes->path = path;
  surfRes->resourceKind = info.resourceKind;
  if (info.format) {
    surfRes->ownFormat = *info.format;
    surfRes->format = &surfRes->ownFormat;
  }
  surfRes->renewGeneration();
  surfRes->samples = info.samples > 1 ? info.samples : 1;
  surfRes->glInternalFormat = info.glInternalFormat;
  surfRes->accessMode = info.srgbEnable ? 1u : 2u;
  surfRes->binding.primary = info.resource;
  surfRes->layoutKindOfMachines = shape.layoutKind;
  surfRes->initStates(nullptr, info.resource == nullptr);
  if (status) *status = kSurfResCreated;
  return surfRes.release();
}

SurfResFirstState chooseInitialState(int32_t path, int32_t resourceKind, int32_t auxMode, bool hizSampled) {
  const bool texture = resourceKind == kSurfResTexturePlane;
  if (path >= 7 && path <= 10) return texture ? SurfResFirstState{1, kSurfResFollowNothing}
                                              : SurfResFirstState{7, kSurfResFollowDisable};
  if (path == 5 || path == 6) {
    if (auxMode == 0) return {12, kSurfResFollowDisable};
    return {2, !texture || hizSampled ? kSurfResFollowRealize : kSurfResFollowNothing};
  }
  if (path >= 0 && path <= kSurfResPathMultisampleColor) {
    // Textures on the fast-clear and lossless paths start without their
    // aux realised: a texture gets it when it first becomes a render
    // target, the only writer that fast-clears or compresses.
    if (path == 0) return {12, kSurfResFollowDisable};
    return {12, texture && path <= kSurfResPathLosslessColor ? kSurfResFollowNothing : kSurfResFollowRealize};
  }
  return {0, kSurfResFollowDisable};
}

namespace {

/// The aux capability bit of hardware format \p format.
bool hardwareFormatAuxBit(uint32_t format) {
  uint64_t bits = 0;
  return readHardwareFormatBits(format, bits) && hardwareFormatField(bits, kCompressibleShift, 1) != 0;
}

/// The aux capability bit of the format \p format is linked to (itself
/// when its entry says unchanged; none: false).
bool linkedFormatAuxBit(uint32_t format) {
  uint64_t bits = 0;
  if (!readHardwareFormatBits(format, bits)) return false;
  const uint32_t linked = hardwareFormatField(bits, kRenderFormatShift, kRenderFormatBits);
  if (linked == kRenderFormatNone) return false;
  return hardwareFormatAuxBit(linked == kRenderFormatUnchanged ? format : linked);
}

} // namespace

ColorAuxQuery colorAuxQueryOf(const SurfRes& surfRes, const SurfaceAccessContext* ctx, bool nativeFormatAccess,
                              bool singleFormat) {
  ColorAuxQuery q{};
  q.primaryKind = surfRes.binding.primaryKindWord();
  q.resourceKind = surfRes.resourceKind;
  q.singleFormat = singleFormat;
  q.nativeFormatAccess = nativeFormatAccess;
  q.samples = surfRes.samples;
  q.capabilityA = ctx ? ctx->auxCapabilityA : 0;
  // No platform record this system keeps carries the byte the lossless
  // mode 9 also asks for.
  q.platformBit = false;
  if (const HvqResourceInfo* main = resourceInfoOf(surfRes.binding.allocation())) {
    q.baseWidth = getBaseWidth64(*main);
    q.baseHeight = getBaseHeight(*main);
    q.tilingClass = uint32_t(getTilingMode(*main));
    q.bitsPerPixel = uint32_t(getBitsPerPixel(*main));
  }
  if (const PixelFormatFields* format = surfRes.format) {
    q.compressed = format->blockWidth != 0;
    q.formatAux = hardwareFormatAuxBit(format->primaryFormat);
    q.linearAux = hardwareFormatAuxBit(format->linearFormat);
    q.formatLinkedAux = linkedFormatAuxBit(format->primaryFormat);
    q.linearLinkedAux = linkedFormatAuxBit(format->linearFormat);
  }
  return q;
}

void SurfRes::initStates(const SurfaceAccessContext* ctx, bool noStorage, const ColorAuxQuery* color) {
  const HvqResourceInfo* main = resourceInfoOf(binding.allocation());
  lifecycle.resourceKind = uint32_t(resourceKind);
  lifecycle.levelWidth = main ? std::max(uint32_t(getBaseWidth(*main)), 1u) : 1;
  lifecycle.levelHeight = main ? std::max(getBaseHeight(*main), 1u) : 1;
  for (uint32_t level = 0; level < kSurfResMaxLevels; ++level)
    binding.levelSize[level] = {std::max(lifecycle.levelWidth >> level, 1u),
                                std::max(lifecycle.levelHeight >> level, 1u)};
  bool accessDependent = false;
  lifecycle.configure(path, noStorage, false, color, accessDependent);
  auxUsageKind = uint32_t(lifecycle.auxMode);
  if (accessDependent && resourceKind < kSurfResTexturePlane) accessMode = ctx && ctx->srgbWrite ? 1u : 2u;
  if (path >= 0 && path <= kSurfResPathLosslessColor && lifecycle.auxMode <= 9)
    path = lifecycle.auxMode == 0 ? 0 : lifecycle.auxMode <= 3 ? 2 : kSurfResPathLosslessColor;
  const bool hizSampled =
      main && format && isHizSamplingAllowed(PRODUCT_UNKNOWN, format->primaryFormat, layoutKindOfMachines, samples,
                                             getAllocationSize(*main));
  const SurfResFirstState first = chooseInitialState(path, resourceKind, lifecycle.auxMode, hizSampled);
  copyMachine.reset();
  attachMachines(*this, layoutKindOfMachines, first.state);
  SurfResEventArgs args;
  args.ctx = ctx;
  if (first.followUp == kSurfResFollowDisable) {
    DriverMutexLock lock(SurfResMutex);
    runSurfResEventList(eventLists, kSurfResExternalAccess, args);
    lifecycle.disable(noStorage);
  } else if (first.followUp == kSurfResFollowRealize && hasSurfResSubscribers(eventLists, kSurfResExternalChange)) {
    DriverMutexLock lock(SurfResMutex);
    lifecycle.realize();
    if (lifecycle.state >= kAuxAllocated) runSurfResEventList(eventLists, kSurfResExternalChange, args);
  }
}

void SurfRes::restartForNewStorage(const SurfaceAccessContext* ctx, bool noStorage, const ColorAuxQuery* color) {
  {
    DriverMutexLock lock(SurfResMutex);
    lifecycle.reset();
  }
  renewGeneration();
  initStates(ctx, noStorage, color);
}

SurfResStateMachine* SurfRes::findStateMachine(uint32_t id) {
  if (id == 0) return machines;
  const uint32_t level = id & kSubresourceLevelMask;
  if (level >= kSurfResMaxLevels) return nullptr;
  const SurfResLevelRun run = levelRuns[level];
  if (run.count == 0) return nullptr;
  const uint32_t face = (id >> kSubresourceFaceShift) & kSubresourceFaceMask;
  const uint32_t layer = (id >> kSubresourceLayerShift) & kSubresourceLayerMask;
  // One of face and layer is 0: a cube's faces or an array's layers (a
  // cube array's layer-faces) follow each other in the level's run.
  const uint32_t index = face + layer;
  return index < run.count ? machines + run.first + index : nullptr;
}

SurfResStateMachine* SurfRes::levelMachines(uint32_t level, uint32_t first, uint32_t count, uint32_t& found) {
  found = 0;
  if (level >= kSurfResMaxLevels || first >= levelRuns[level].count) return nullptr;
  const SurfResLevelRun run = levelRuns[level];
  found = std::min(count, run.count - first);
  return machines + run.first + first;
}

namespace {

/// The GL texture object a subresource names; null when it names none.
void* textureOwnerOf(const SurfaceSubresource* sub) { return sub && sub->texture ? sub->texture->owner : nullptr; }

} // namespace

bool SurfRes::deliver(uint32_t event, const SurfResEventArgs& args, const SurfaceSubresource* sub) {
  if (!sub) return deliverSurfResEvent(machines, event, args);
  if (sub->layered) {
    uint32_t found = 0;
    SurfResStateMachine* first =
        levelMachines(uint32_t(sub->level), sub->firstLayer, sub->layerCountMinusOne + 1, found);
    return deliverSurfResEventRange(first, found, event, args);
  }
  const uint32_t id = makeSubresourceId(uint32_t(sub->level), uint32_t(sub->face), uint32_t(sub->layer));
  return deliverSurfResEvent(findStateMachine(id), event, args);
}

void refreshTextureSamplingState(const SurfaceAccessContext* ctx, void* texture) {
  if (ctx && texture && ctx->samplingSink.refresh) ctx->samplingSink.refresh(ctx->samplingSink.context, texture);
}

void SurfRes::renewGeneration() {
  uint32_t next = nextTrackingGeneration.fetch_add(1, std::memory_order_relaxed);
  // The stamp of a block never built is never a generation.
  if (next == renderSurfaceBlockStamp()) next = nextTrackingGeneration.fetch_add(1, std::memory_order_relaxed);
  generation = next;
}

void releaseSurfRes(SurfRes* surfRes) {
  if (!surfRes || surfRes->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    DriverMutexLock lock(SurfResMutex);
    detachSurfResMachines(surfRes->eventLists);
    surfRes->copyMachine.release();
    if (surfRes->lifecycle.state != kAuxIdle) surfRes->lifecycle.reset();
    for (EventListHead& head : surfRes->eventLists) unlinkAllListNodes(head);
  }
  if (surfRes->releasePrimary && surfRes->binding.primary) surfRes->releasePrimary(surfRes->binding.primary);
  delete surfRes;
}

void SurfRes::record(uint32_t event, uint32_t argument, const SurfaceSubresource* sub) {
  if (logCount < kSurfResLogCapacity)
    log[logCount] = SurfResLogEntry{event, argument, sub};
  ++logCount;
}

void SurfRes::notifyBindRenderTarget(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub) {
  send(kSurfResBindRenderTarget, 0, ctx, sub);
}

uint32_t SurfRes::notifyRender(const SurfaceAccessContext*, const SurfaceSubresource* sub, uint32_t argument) {
  send(kSurfResRender, argument, nullptr, sub);
  return 1;
}

void SurfRes::notifySampleWithAux(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub) {
  send(kSurfResSampleWithAux, 0, ctx, sub);
}

void SurfRes::notifySampleWithoutAux(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub) {
  send(kSurfResSampleWithoutAux, 0, ctx, sub);
}

void SurfRes::notifyRead(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub, uint32_t readArgument) {
  {
    DriverMutexLock lock(SurfResMutex);
    ++readEvents;
  }
  SurfResEventArgs args;
  args.ctx = ctx;
  args.readFlag = uint8_t(readArgument);
  send(kSurfResRead, readArgument, args, sub);
}

uint32_t SurfRes::notifyOverwrite(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub) {
  send(kSurfResOverwrite, 0, ctx, sub);
  return 1;
}

void SurfRes::notifyReadWrite(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub) {
  {
    DriverMutexLock lock(SurfResMutex);
    ++readWriteEvents;
  }
  send(kSurfResReadWrite, 0, ctx, sub);
}

bool SurfRes::notifyClear(const SurfaceAccessContext* ctx, const SurfResRect& rect, const ClearValue& value,
                          uint32_t channel, const SurfResCompanion* companion, const SurfaceSubresource* sub) {
  SurfResEventArgs args;
  args.ctx = ctx;
  args.rect = &rect;
  args.value = &value;
  args.channel = channel;
  args.companion = companion;
  const bool taken = deliver(kSurfResClear, args, sub);
  if (taken) refreshTextureSamplingState(ctx, textureOwnerOf(sub));
  return taken;
}

bool SurfRes::notifySampleWithAuxWhole(const SurfaceAccessContext* ctx, void* texture) {
  return sendToEveryMachine(kSurfResSampleWithAux, ctx, texture);
}

bool SurfRes::notifySampleWithoutAuxWhole(const SurfaceAccessContext* ctx, void* texture) {
  return sendToEveryMachine(kSurfResSampleWithoutAux, ctx, texture);
}

bool SurfRes::notifyReadWriteWhole(const SurfaceAccessContext* ctx, void* texture) {
  return sendToEveryMachine(kSurfResReadWrite, ctx, texture);
}

void SurfRes::notifyExternalAccessWhole(const SurfaceAccessContext* ctx, const TextureSurfaceFields* texture,
                                        bool clearKind) {
  SurfResEventArgs args;
  args.ctx = ctx;
  {
    DriverMutexLock lock(SurfResMutex);
    record(kSurfResExternalAccess, 0, nullptr);
    runSurfResEventList(eventLists, kSurfResExternalAccess, args);
    lifecycle.disable(clearKind);
  }
  refreshTextureSamplingState(ctx, texture ? texture->owner : nullptr);
}

void SurfRes::notifyExternalChange(const SurfaceAccessContext* ctx) {
  SurfResEventArgs args;
  args.ctx = ctx;
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResExternalChange, 0, nullptr);
  if (!hasSurfResSubscribers(eventLists, kSurfResExternalChange)) return;
  lifecycle.realize();
  if (lifecycle.state >= kAuxAllocated) runSurfResEventList(eventLists, kSurfResExternalChange, args);
}

uint32_t SurfRes::notifyPresent(const SurfaceAccessContext* ctx, const SurfaceSubresource* sub) {
  send(kSurfResPresent, 0, ctx, sub);
  return 1;
}

void SurfRes::send(uint32_t event, uint32_t argument, const SurfaceAccessContext* ctx, const SurfaceSubresource* sub) {
  SurfResEventArgs args;
  args.ctx = ctx;
  send(event, argument, args, sub);
}

void SurfRes::send(uint32_t event, uint32_t argument, const SurfResEventArgs& args, const SurfaceSubresource* sub) {
  {
    DriverMutexLock lock(SurfResMutex);
    record(event, argument, sub);
  }
  if (deliver(event, args, sub)) refreshTextureSamplingState(args.ctx, textureOwnerOf(sub));
}

bool SurfRes::sendToEveryMachine(uint32_t event, const SurfaceAccessContext* ctx, void* texture) {
  {
    DriverMutexLock lock(SurfResMutex);
    record(event, 0, nullptr);
  }
  SurfResEventArgs args;
  args.ctx = ctx;
  const bool taken = deliverSurfResEventToList(eventLists, event, args);
  if (taken) refreshTextureSamplingState(ctx, texture);
  return taken;
}

namespace {

uint32_t packedIdOf(const SurfaceSubresource* sub) {
  if (!sub) return 0;
  return sub->layered ? makeSubresourceId(uint32_t(sub->level), 0, sub->firstLayer)
                      : makeSubresourceId(uint32_t(sub->level), uint32_t(sub->face), uint32_t(sub->layer));
}

const SurfResBinding::LevelSize* levelSizeOf(const SurfResBinding& binding, const SurfaceSubresource* sub) {
  const uint32_t level = sub ? uint32_t(sub->level) : 0;
  return level < kSurfResMaxLevels ? &binding.levelSize[level] : nullptr;
}

} // namespace

bool SurfRes::checkPendingClear(const SurfResRect& rect, const ClearValue& value, uint32_t channelMask,
                                const SurfRes& other, const SurfaceSubresource* otherSub,
                                const SurfaceSubresource* sub) const {
  if ((lifecycle.state != kAuxActive && lifecycle.state != kAuxPendingClear) || !other.binding.primary) return false;
  bool valueDiffers = false;
  if (!lifecycle.canJoinPendingClear(rect, value, lifecycle.state == kAuxPendingClear, binding.levelSize[0].width,
                                     binding.levelSize[0].height, valueDiffers))
    return false;
  const SurfResBinding::LevelSize* mine = levelSizeOf(binding, sub);
  const SurfResBinding::LevelSize* theirs = levelSizeOf(other.binding, otherSub);
  if (!mine || !theirs || mine->width != theirs->width || mine->height != theirs->height) return false;
  return channelMask == 255 && packedIdOf(sub) == packedIdOf(otherSub);
}

bool SurfRes::checkResourcesBusy(const GpuContextState& gpu) const {
  for (const SurfResBinding* b : {&binding, &secondary})
    for (const GpuResource* resource : {b->primary, b->secondSlot, b->alternate})
      if (resource && resource->kernelBuffer && isBufferBusy(gpu, *resource->kernelBuffer, false))
        return true;
  return false;
}

void SurfRes::switchAccessMode(const SurfaceAccessContext& ctx, uint32_t wantedMode,
                               const TextureSurfaceFields* texture) {
  {
    DriverMutexLock lock(SurfResMutex);
    if (accessMode == wantedMode) return;
    record(kSurfResModeSwitch, wantedMode, nullptr);
    SurfResEventArgs args;
    args.ctx = &ctx;
    runSurfResEventList(eventLists, kSurfResReadWrite, args);
  }
  accessMode = wantedMode;
  // The machines whose states depend on the access mode follow the path's
  // tables again from the state they are in.
  for (uint32_t i = 0; i < machineCount; ++i) {
    SurfResStateMachine& machine = machines[i];
    if (machine.state == 3 || machine.state == 9 || machine.state == 11 || machine.state == 12)
      machine.bindPath(path, machine.state);
  }
  renewGeneration();
  // The texture's states describe the old generation: it is refreshed
  // after the move, so that its next sampling builds them again.
  refreshTextureSamplingState(&ctx, texture ? texture->owner : nullptr);
}

uint32_t SurfRes::queryAuxSampleMode(const SurfaceAccessContext& ctx) const {
  if (path < 0 || path > 10) return kResolveBeforeSampling;
  if (path == 0 || path == kSurfResPathMultisampleColor) return kSampleThroughAux;
  if (path <= kSurfResPathLosslessColor)
    return classifyColorAuxForSampling(uint32_t(lifecycle.auxMode), lifecycle.pendingClear.color);
  if (path <= 6) {
    const HvqResourceInfo* main = resourceInfoOf(binding.allocation());
    const bool hiz = main && format &&
                     isHizSamplingAllowed(PRODUCT_UNKNOWN, format->primaryFormat, layoutKindOfMachines, samples,
                                          getAllocationSize(*main));
    return hiz ? kSampleThroughAux : kResolveBeforeSampling;
  }
  return canSampleStencilNatively(ctx) ? kSampleThroughAux : kResolveBeforeSampling;
}

GpuResource* SurfRes::auxInUse() const {
  if (auxDisabled) return nullptr;
  if (lifecycle.auxKind == kAuxKindColor) {
    const bool inUse = lifecycle.state == kAuxActive || lifecycle.state == kAuxPendingClear;
    return inUse && !aux.idle ? aux.allocation : nullptr;
  }
  return auxAllocation;
}

void SurfRes::describeAux(GpuResource* mainResource, AuxSurfaceDesc& desc) {
  clearAuxSurfaceDesc(desc);
  desc.format = format;
  desc.clearFormat = format;
  desc.mainResource = mainResource;
  desc.surfResPath = path;
  desc.rotation = rotation;
  desc.auxKind = auxKind;
  desc.auxAllocation = auxDisabled ? nullptr : auxAllocation;
  desc.clearValue = &clearValue;
  desc.clearValueValid = clearValueValid;
  if (lifecycle.auxKind == kAuxKindColor) {
    desc.auxKind = lifecycle.auxKind;
    desc.auxAllocation = mainResource == binding.allocation() ? auxInUse() : nullptr;
    // A fast-cleared surface is drawn and read through states that carry
    // the colour its cleared blocks stand for.
    const bool pending = desc.auxAllocation && lifecycle.state == kAuxPendingClear;
    const ClearValue& clear = lifecycle.pendingClear;
    std::memcpy(clearValue.color, clear.color, sizeof clearValue.color);
    clearValue.depth = clear.depth;
    clearValue.givenForPrimaryFormat = clear.srgbWrite;
    desc.clearValueValid = pending ? 1 : 0;
  }
  desc.hasAux = desc.auxAllocation != nullptr;
  const HvqResourceInfo* info = resourceInfoOf(mainResource);
  if (!info) {
    desc.surfaceType = kSurfaceTypeNull;
    return;
  }
  desc.surfaceType = surfaceTypeOf(getResourceType(*info));
  desc.lastLevel = int32_t(getMaxLod(*info));
  desc.facesPerLayer = desc.surfaceType == int32_t(kSurfaceTypeCube) ? 6 : 1;
  desc.arraySize = getArraySize(*info) * desc.facesPerLayer;
  desc.depth = getDepth(*info);
  desc.directSurface = layoutKind < 2 && getSampleLayout(*info) == 0;
}

const AuxSurfaceDesc& SurfRes::cachedAuxDesc() {
  if (cachedDescGeneration != generation) {
    describeAux(binding.allocation(), cachedDesc);
    cachedDescGeneration = generation;
  }
  return cachedDesc;
}

void SurfRes::describeSecondaryAux(AuxSurfaceDesc& desc) { describeAux(secondary.allocation(), desc); }

bool SurfRes::isSrgbAccess(const SurfaceAccessContext& ctx, uint8_t machineFlag) const {
  if (accessMode)
    return accessMode == 1;
  if (resourceKind == kSurfResTexturePlane && machineFlag)
    return true;
  return ctx.srgbWrite != 0;
}

namespace {

/// The description a render state of the main binding is encoded from:
/// while sRGB writes are off an sRGB surface is written with its linear
/// format, as GL_FRAMEBUFFER_SRGB asks.
const AuxSurfaceDesc& renderDescription(const AuxSurfaceDesc& desc, uint8_t srgbWrite, AuxSurfaceDesc& linear,
                                        PixelFormatFields& linearFormat) {
  const PixelFormatFields* format = desc.format;
  if (srgbWrite || !format || format->linearFormat == format->primaryFormat)
    return desc;
  linearFormat = *format;
  linearFormat.primaryFormat = format->linearFormat;
  linear = desc;
  linear.format = &linearFormat;
  return linear;
}

} // namespace

namespace {

/// The luma-plane view of a primary two-plane YUV render target: one
/// 8-bit unsigned-normalised channel, the view value the cached builders
/// mark it with, and the select kind that keeps red, green, blue and alpha.
constexpr uint16_t kYuvLumaTargetFormat = 320;
constexpr uint32_t kYuvLumaTargetViewValue = 8;
constexpr int32_t kYuvLumaTargetChannelKind = 11;

/// The bit of OGL_surfResHwStateCacheEnableMask that keeps the cached
/// render-target state.
constexpr uint32_t kCachedRenderTargetBit = 2;
/// The machine state in which a losslessly compressed surface is rendered
/// without its aux surface.
constexpr int32_t kRenderWithoutAuxState = 9;

/// The machine that follows the subresource \p sub names: the first one
/// for none, the first of the range for a layered access.
const SurfResStateMachine* machineOfSubresource(SurfRes& surfRes, const SurfaceSubresource* sub) {
  if (!sub)
    return surfRes.findStateMachine(0);
  if (sub->layered) {
    uint32_t found = 0;
    const SurfResStateMachine* first = surfRes.levelMachines(uint32_t(sub->level), sub->firstLayer, 1, found);
    return found ? first : nullptr;
  }
  return surfRes.findStateMachine(makeSubresourceId(uint32_t(sub->level), uint32_t(sub->face), uint32_t(sub->layer)));
}

bool isLosslessAuxMode(uint32_t auxMode) { return auxMode >= 4 && auxMode <= 9; }

bool isStencilSurfacePath(int32_t path) { return path >= 7 && path <= 10; }
bool isMultisampleStencilSurfacePath(int32_t path) { return path == 8 || path == 10; }

/// The view a stencil surface is written through as a render target: a
/// single-sampled one keeps its own surface type (a separate-stencil
/// resource is otherwise bound as a null surface); a multisampled one is
/// described by its level-0 geometry. A view that already asks for either
/// is kept.
void applyStencilTargetView(int32_t path, SurfaceViewParams& view) {
  if (!isStencilSurfacePath(path))
    return;
  if (isMultisampleStencilSurfacePath(path))
    view.level0Geometry = 1;
  else if (!view.level0Geometry)
    view.allowSeparateStencilTarget = 1;
}

/// The view a stencil surface is sampled through: by its level-0 geometry
/// when the platform cannot sample stencil directly.
void applyStencilSamplingView(const SurfaceAccessContext& ctx, int32_t path, SurfaceViewParams& view) {
  if (isStencilSurfacePath(path) && !view.level0Geometry)
    view.level0Geometry = canSampleStencilNatively(ctx) ? 0 : 1;
}

/// The render-target view of a texture in the primary two-plane YUV
/// layout: its luma plane is written as one 8-bit channel, every channel
/// of the draw kept.
void applyPrimaryYuvTargetView(const RenderSurfaceFields& surface, SurfaceViewParams& view) {
  if (!surface.primaryYuvLayout)
    return;
  view.formatOverride = kYuvLumaTargetFormat;
  view.viewValue = kYuvLumaTargetViewValue;
  view.viewFlag = 0;
  view.channelSelectKind = kYuvLumaTargetChannelKind;
}

/// The render-target state (binding type 0): the aux is left off while a
/// losslessly compressed subresource's machine keeps its data resolved.
void encodeRenderTargetState(const IndirectStateManager& manager, SurfRes& surfRes, uint8_t srgbWrite,
                             RenderSurfaceFields& surface, SurfaceViewParams& view, SurfaceState& out) {
  if (!view.ignoreAux && isLosslessAuxMode(surfRes.auxUsageKind)) {
    const SurfResStateMachine* machine = machineOfSubresource(surfRes, surface.subresource);
    if (machine && machine->state == kRenderWithoutAuxState)
      view.ignoreAux = 1;
  }
  applyStencilTargetView(surfRes.path, view);
  applyPrimaryYuvTargetView(surface, view);
  AuxSurfaceDesc linear;
  PixelFormatFields linearFormat{};
  encodeSurfaceState(manager, surfRes.path < 5, kSurfaceModeRender,
                     renderDescription(surfRes.cachedAuxDesc(), srgbWrite, linear, linearFormat),
                     surface.subresource, &view, out);
}

/// The sampling state (binding type 1): the aux is left off for the aux
/// modes that cannot be sampled compressed, and for mode 10 when the
/// surface must be resolved before it is sampled.
void encodeSamplingState(const SurfaceAccessContext& ctx, SurfRes& surfRes, RenderSurfaceFields& surface,
                         SurfaceViewParams& view, SurfaceState& out) {
  applySamplingPolicy(ctx, surfRes, view);
  applyStencilSamplingView(ctx, surfRes.path, view);
  encodeSurfaceState(*ctx.indirectState, surfRes.path < 5, kSurfaceModeSampling, surfRes.cachedAuxDesc(),
                     surface.subresource, &view, out);
}

/// The cached render-target state of binding type 8: reused while the
/// cache is on and neither the tracking's generation nor the sRGB-write
/// state moved, else rebuilt as binding type 0.
bool buildCachedRenderTargetState(RenderSurfaceStateBlock* block, const SurfaceAccessContext& ctx,
                                  RenderSurfaceFields& surface, const SurfaceViewParams& view, SurfaceState& out) {
  SurfRes& surfRes = *surface.surfRes;
  HvqResourceInfo* info = resourceInfoOf(surfRes.binding.allocation());
  if (!info)
    return false;
  // Without a block the state is built for this call alone.
  CachedSurfaceState unkept{};
  unkept.stamp = renderSurfaceBlockStamp();
  CachedSurfaceState& cached = block ? block->states[0] : unkept;
  const bool cacheOn = (settings().OGL_surfResHwStateCacheEnableMask & kCachedRenderTargetBit) != 0;
  if (!cacheOn || cached.stamp != surfRes.generation || cached.srgbWrite != ctx.srgbWrite) {
    SurfaceViewParams local = view;
    encodeRenderTargetState(*ctx.indirectState, surfRes, ctx.srgbWrite, surface, local, cached.state);
    cached.stamp = surfRes.generation;
    cached.srgbWrite = ctx.srgbWrite;
  }
  deriveSurfaceStateView(*info, cached.state, out);
  return true;
}

} // namespace

bool buildSurfaceState(RenderSurfaceStateBlock* block, const SurfaceAccessContext& ctx, uint8_t srgbWrite,
                       uint32_t bindingType, RenderSurfaceFields& surface, const SurfaceViewParams* view,
                       SurfaceState& out) {
  SurfRes* surfRes = surface.surfRes;
  if (!surfRes || !ctx.indirectState)
    return false;
  const IndirectStateManager& manager = *ctx.indirectState;
  const bool colourPath = surfRes->path < 5;
  const SurfaceSubresource* sub = surface.subresource;
  SurfaceViewParams local = view ? *view : SurfaceViewParams{};
  AuxSurfaceDesc other;
  switch (bindingType) {
  case 0:
    encodeRenderTargetState(manager, *surfRes, srgbWrite, surface, local, out);
    return true;
  case 1:
    encodeSamplingState(ctx, *surfRes, surface, local, out);
    return true;
  case 2:
  case 3:
    // The copy surface is never bound with aux.
    surfRes->describeSecondaryAux(other);
    local.ignoreAux = 1;
    encodeSurfaceState(manager, colourPath, bindingType == 2 ? kSurfaceModeRender : kSurfaceModeSampling, other,
                       sub, &local, out);
    return true;
  case 4:
  case 5:
    surfRes->describeAux(surfRes->binding.altResource(), other);
    encodeSurfaceState(manager, colourPath, bindingType == 4 ? kSurfaceModeRender : kSurfaceModeSampling, other,
                       sub, view, out);
    return true;
  case 8:
    return buildCachedRenderTargetState(block, ctx, surface, local, out);
  default:
    encodeSurfaceState(manager, colourPath, kSurfaceModeEditOnly, surfRes->cachedAuxDesc(), sub, view, out);
    return true;
  }
}

void buildDepthBufferCommandsWithAux(uint32_t kind, RenderSurfaceFields& surface,
                                     DepthBufferCommand& depth, ClearParamsCommand& clear) {
  SurfRes* surfRes = surface.surfRes;
  if (!surfRes)
    return;
  AuxSurfaceDesc other;
  const AuxSurfaceDesc* desc = &other;
  if (kind <= kDepthBindingDepth)
    desc = &surfRes->cachedAuxDesc();
  else if (kind <= kDepthBindingDepthStencil)
    surfRes->describeSecondaryAux(other);
  else
    clearAuxSurfaceDesc(other); // no surface: the templates alone
  buildDepthBufferCommand(kind <= kDepthBindingDepth ? uint32_t(kDepthBindingDepth) : kind, *desc,
                          surface.subresource, depth);
  buildClearParamsCommand(*desc, clear);
}

} // namespace qa
